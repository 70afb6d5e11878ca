#include "window/quit_on_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX
namespace {

// Created once and never closed: a handler may still be writing on another thread while the
// object that read the pair goes.
int g_pair[2] = {-1, -1};

extern "C" void OnQuitSignal(int) {
    const int savedErrno = errno;
    const char byte = 'q';
    const ssize_t written = ::write(g_pair[1], &byte, 1);
    static_cast<void>(written); // a full pair already holds a wake-up
    errno = savedErrno;
}

bool OpenPair() {
    if (g_pair[0] >= 0) {
        return true;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pair) != 0) {
        return false;
    }
    ::fcntl(g_pair[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_pair[1], F_SETFL, O_NONBLOCK);
    return true;
}

void Handle(void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

void DrainPair() {
    char bytes[16];
    while (::read(g_pair[0], bytes, sizeof bytes) > 0) {
    }
}

} // namespace

QuitOnSignals::QuitOnSignals(QObject* parent) : QObject(parent) {
    if (!OpenPair()) {
        return; // the signals keep their default actions
    }
    DrainPair(); // a signal for an earlier owner is not one for this one
    notifier_ = new QSocketNotifier(g_pair[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [] {
        DrainPair();
        QCoreApplication::quit();
    });
    Handle(OnQuitSignal, SA_RESETHAND | SA_RESTART);
    ::signal(SIGPIPE, SIG_IGN); // a diagnostic to a closed pipe is a failed write, not the end
}

QuitOnSignals::~QuitOnSignals() {
    if (notifier_ != nullptr) {
        Handle(SIG_DFL, 0);
        ::signal(SIGPIPE, SIG_DFL);
    }
}

#else

QuitOnSignals::QuitOnSignals(QObject* parent) : QObject(parent) {}
QuitOnSignals::~QuitOnSignals() = default;

#endif
