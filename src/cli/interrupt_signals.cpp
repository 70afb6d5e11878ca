#include "interrupt_signals.h"

#include "cli_common.h"
#include "report/standard_output.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace uprovia::cli {

#ifdef Q_OS_UNIX
namespace {

constexpr int kInterruptedExit = 130;
constexpr char kSignalByte = 's';
constexpr char kOutputClosedByte = 'o';
constexpr char kEndByte = 'e';

// The pipe from the handler to the watcher. Created once and never closed: a handler may still
// be running on another thread while the watcher ends.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_signals{0};
std::atomic<int> g_signalsBeforeExit{1}; // the signals that stop; the next one ends the program
static_assert(std::atomic<int>::is_always_lock_free, "the handler counts without a lock");

extern "C" void OnInterrupt(int) {
    if (g_signals.fetch_add(1) >= g_signalsBeforeExit.load()) {
        ::_exit(kInterruptedExit);
    }
    const int savedErrno = errno;
    const ssize_t written = ::write(g_pipe[1], &kSignalByte, 1);
    static_cast<void>(written); // a full pipe already holds a wake-up
    errno = savedErrno;
}

// Runs on the thread whose write found standard output closed; the watcher makes the request.
void OnOutputClosed() {
    const ssize_t written = ::write(g_pipe[1], &kOutputClosedByte, 1);
    static_cast<void>(written);
}

bool OpenPipe() {
    if (g_pipe[0] >= 0) {
        return true;
    }
    if (::pipe(g_pipe) != 0) {
        return false;
    }
    ::fcntl(g_pipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(g_pipe[1], F_SETFD, FD_CLOEXEC);
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK); // the handler must never wait
    return true;
}

void Handle(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    // The step's thread may take the signal in the middle of printing an event: its write
    // goes on instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

// Calls onSignal(n) for the nth signal, and onSignal(0) the first time standard output is found
// closed.
void Watch(const InterruptSignals::OnSignal& onSignal) {
    char byte = 0;
    bool outputClosedSaid = false;
    int heard = 0;
    for (;;) {
        const ssize_t got = ::read(g_pipe[0], &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != 1 || byte == kEndByte) {
            return;
        }
        if (byte == kOutputClosedByte) {
            if (!outputClosedSaid) {
                outputClosedSaid = true;
                onSignal(0);
            }
            continue;
        }
        onSignal(++heard);
    }
}

} // namespace

void IgnoreBrokenPipes() {
    ::signal(SIGPIPE, SIG_IGN);
}

InterruptSignals::InterruptSignals(StepStop& stop, Notice notice) {
    if (!notice) {
        notice = [](const QString& text) { PrintError(text); };
    }
    start(
        [&stop, notice = std::move(notice)](int nth) {
            stop.request();
            notice(nth == 0 ? QStringLiteral("standard output closed: stopping at the next pause")
                            : QStringLiteral("interrupted: stopping at the next pause; a second "
                                             "interrupt quits at once"));
        },
        1);
}

InterruptSignals::InterruptSignals(OnSignal onSignal) {
    // Standard output closing is a stop now (onSignal(0)); a stop is never made weaker or twice.
    start(
        [onSignal = std::move(onSignal), made = 0](int nth) mutable {
            const int strength = nth == 0 ? 2 : nth;
            if (strength > made) {
                made = strength;
                onSignal(nth);
            }
        },
        2);
}

void InterruptSignals::start(OnSignal onSignal, int signalsBeforeExit) {
    if (!OpenPipe()) {
        return; // the signals keep their default actions
    }
    g_signals = 0;
    g_signalsBeforeExit = signalsBeforeExit;
    watcher_ = std::thread([onSignal = std::move(onSignal)] { Watch(onSignal); });
    Handle(OnInterrupt);
    SetStandardOutputClosedHandler(OnOutputClosed);
    if (StandardOutputClosed()) {
        OnOutputClosed(); // closed before the steps began: they stop at once
    }
}

InterruptSignals::~InterruptSignals() {
    if (!watcher_.joinable()) {
        return;
    }
    Handle(SIG_DFL);
    SetStandardOutputClosedHandler(nullptr);
    const ssize_t written = ::write(g_pipe[1], &kEndByte, 1);
    static_cast<void>(written);
    watcher_.join();
}

#else

void IgnoreBrokenPipes() {}

InterruptSignals::InterruptSignals(StepStop&, Notice) {}
InterruptSignals::InterruptSignals(OnSignal) {}
InterruptSignals::~InterruptSignals() = default;

#endif

} // namespace uprovia::cli
