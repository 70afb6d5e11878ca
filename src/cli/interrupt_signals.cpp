#include "interrupt_signals.h"

#include "cli_common.h"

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
constexpr char kEndByte = 'e';

// The pipe from the handler to the watcher. Created once and never closed: a handler may still
// be running on another thread while the watcher ends.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_signals{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler counts without a lock");

extern "C" void OnInterrupt(int) {
    if (g_signals.fetch_add(1) > 0) {
        ::_exit(kInterruptedExit);
    }
    const int savedErrno = errno;
    const ssize_t written = ::write(g_pipe[1], &kSignalByte, 1);
    static_cast<void>(written); // a full pipe already holds a wake-up
    errno = savedErrno;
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
    for (const int signal : {SIGINT, SIGTERM}) {
        ::sigaction(signal, &action, nullptr);
    }
}

void Watch(StepStop& stop) {
    char byte = 0;
    for (;;) {
        const ssize_t got = ::read(g_pipe[0], &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != 1 || byte == kEndByte) {
            return;
        }
        stop.request();
        PrintError(QStringLiteral("interrupted: stopping at the next pause; a second interrupt "
                                  "quits at once"));
    }
}

} // namespace

InterruptSignals::InterruptSignals(StepStop& stop) {
    if (!OpenPipe()) {
        return; // the signals keep their default actions
    }
    g_signals = 0;
    watcher_ = std::thread([&stop] { Watch(stop); });
    Handle(OnInterrupt);
}

InterruptSignals::~InterruptSignals() {
    if (!watcher_.joinable()) {
        return;
    }
    Handle(SIG_DFL);
    const ssize_t written = ::write(g_pipe[1], &kEndByte, 1);
    static_cast<void>(written);
    watcher_.join();
}

#else

InterruptSignals::InterruptSignals(StepStop&) {}
InterruptSignals::~InterruptSignals() = default;

#endif

} // namespace uprovia::cli
