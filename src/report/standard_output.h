#pragma once

#include <QByteArray>

namespace uprovia {

// The program's standard output as its printed events see it: written and flushed whole, and
// closed for good once a write finds no reader left (EPIPE: the pipe's reader, such as `head`,
// has exited; SIGPIPE must be ignored for the write to fail instead of killing the program).
// From then on every later write is dropped quietly, and the handler set below runs once, on
// the thread whose write failed.
void WriteStandardOutput(const QByteArray& bytes);
bool StandardOutputClosed();
// The handler must be safe to call from any thread and must not write to standard output.
// nullptr removes it.
void SetStandardOutputClosedHandler(void (*handler)());

} // namespace uprovia
