#pragma once

#include "station/step_stop.h"

#include <thread>

namespace uprovia::cli {

// SIGINT and SIGTERM while the steps run. The first asks the running step to stop at its next
// pause (the device stays in its loader) and says so on stderr; a second ends the program at
// once with exit code 130, whatever the step is waiting for.
//
// The handler only counts and writes a byte to a pipe (both async-signal-safe); a thread of
// this object reads the pipe and makes the request, which may take locks. Outside this
// object's lifetime the signals have their default actions. Elsewhere than on POSIX systems
// Ctrl-C keeps its default action.
class InterruptSignals {
public:
    explicit InterruptSignals(StepStop& stop);
    ~InterruptSignals();
    InterruptSignals(const InterruptSignals&) = delete;
    InterruptSignals& operator=(const InterruptSignals&) = delete;

private:
    std::thread watcher_;
};

} // namespace uprovia::cli
