#pragma once

#include <QObject>

class QSocketNotifier;

// Quits the application on SIGTERM, SIGINT or SIGHUP (the session ending, a service manager,
// Ctrl-C in the terminal that started the window, that terminal or its SSH session going), so
// the window goes as it does when the application quits: a running step stops at its next pause
// and closes its link. A second delivery of the same signal has the system's default action,
// for a teardown that does not end. SIGPIPE is ignored meanwhile.
//
// The handler only writes a byte to a socket pair (async-signal-safe); the application's thread
// reads it and quits. While this object lives; elsewhere than on POSIX systems it does nothing.
class QuitOnSignals final : public QObject {
public:
    explicit QuitOnSignals(QObject* parent = nullptr);
    ~QuitOnSignals() override;

private:
    QSocketNotifier* notifier_ = nullptr;
};
