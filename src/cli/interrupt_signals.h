#pragma once

#include "station/step_stop.h"

#include <QString>

#include <functional>
#include <thread>

namespace uprovia::cli {

// A broken pipe is a failed write, not the end of the program: standard output whose reader
// has gone (`uprovia-cli ... --json | head -n 3`) is then noticed by the write that fails.
// Called once, at the program's start; elsewhere than on POSIX systems it does nothing.
void IgnoreBrokenPipes();

// SIGINT, SIGTERM and SIGHUP while the steps run, and standard output that lost its reader. The
// first asks the running steps to stop at their next pause (a device stays in its loader, every
// record is written) and says so through `notice`; a second signal ends the program at once
// with exit code 130, whatever the step is waiting for. SIGHUP is the terminal going (an SSH
// session dropped): a stop, not the end of a run halfway through programming.
//
// The handler only counts and writes a byte to a pipe (both async-signal-safe); a thread of
// this object reads the pipe, makes the request and calls `notice`, which may take locks.
// Outside this object's lifetime the signals have their default actions. Elsewhere than on
// POSIX systems Ctrl-C keeps its default action.
class InterruptSignals {
public:
    using Notice = std::function<void(const QString& text)>;

    // Without a notice, the text goes to stderr (PrintError).
    explicit InterruptSignals(StepStop& stop, Notice notice = {});

    // A run of several devices: the nth signal (1 or 2) calls onSignal(n) on the watcher's
    // thread, a finishing stop and then a stop now; a third signal ends the program at once with
    // exit code 130. Standard output that lost its reader calls onSignal(0), a stop now: the run
    // ends as before a reader went, and a signal after it is no stronger.
    using OnSignal = std::function<void(int nth)>;
    explicit InterruptSignals(OnSignal onSignal);
    ~InterruptSignals();
    InterruptSignals(const InterruptSignals&) = delete;
    InterruptSignals& operator=(const InterruptSignals&) = delete;

private:
    void start(OnSignal onSignal, int signalsBeforeExit);

    std::thread watcher_;
};

} // namespace uprovia::cli
