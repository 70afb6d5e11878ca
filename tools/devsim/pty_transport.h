#pragma once

#include "wire_pacing.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace uprovia::devsim {

class DevsimServer;

// The device on the master side of a pseudo-terminal; the station opens slavePath() as its
// serial port. The thread blocks in poll() until bytes arrive or stop() wakes it.
//
// A hang-up closes every master-side descriptor, so the station's open port sees the line
// drop; right after it the same device is offered on a new pseudo-terminal (the link path is
// re-pointed at it), as a device whose cable comes back, still in whatever state it was.
class PtyTransport {
public:
    explicit PtyTransport(DevsimServer& server) : server_(server) {}
    ~PtyTransport();
    PtyTransport(const PtyTransport&) = delete;
    PtyTransport& operator=(const PtyTransport&) = delete;

    // Called on the transport's thread with the new slave path each time the line comes back
    // after a hang-up. Set before start().
    void setReopenHandler(std::function<void(const QString&)> handler) {
        reopenHandler_ = std::move(handler);
    }

    // Opens the pseudo-terminal; with linkPath a symlink there points at the slave.
    bool start(const QString& linkPath = {});
    void stop();
    // The slave of the pseudo-terminal offered now.
    QString slavePath() const;
    // How often the line came back after a hang-up.
    int reopenCount() const;
    // Blocks until the line has come back `count` times in all, or the timeout passes.
    bool waitForReopen(int count, std::chrono::milliseconds timeout) const;

private:
    void run();
    int lineBaud() const;
    bool openLine();
    void closeLine();
    bool reopenLine();

    DevsimServer& server_;
    int master_ = -1;
    int keeper_ = -1; // a slave descriptor of our own, so the station's close is no hang-up
    QString linkPath_;
    WakePipe wake_;
    std::thread thread_;
    std::function<void(const QString&)> reopenHandler_;
    mutable std::mutex mutex_; // slavePath_ and reopens_, read from other threads
    mutable std::condition_variable reopened_;
    QString slavePath_;
    int reopens_ = 0;
};

} // namespace uprovia::devsim
