#pragma once

#include "wire_pacing.h"

#include <QString>

#include <atomic>
#include <thread>

namespace uprovia::devsim {

class DevsimServer;

// The device on the master side of a pseudo-terminal; the station opens slavePath() as its
// serial port. The thread blocks in poll() until bytes arrive or stop() wakes it.
class PtyTransport {
public:
    explicit PtyTransport(DevsimServer& server) : server_(server) {}
    ~PtyTransport();
    PtyTransport(const PtyTransport&) = delete;
    PtyTransport& operator=(const PtyTransport&) = delete;

    // Opens the pseudo-terminal; with linkPath a symlink there points at the slave.
    bool start(const QString& linkPath = {});
    void stop();
    QString slavePath() const { return slavePath_; }
    // False once the device hung up.
    bool running() const { return !hungUp_; }

private:
    void run();
    int lineBaud() const;
    void closeLine();

    DevsimServer& server_;
    int master_ = -1;
    int keeper_ = -1; // a slave descriptor of our own, so the station's close is no hang-up
    QString slavePath_;
    QString linkPath_;
    WakePipe wake_;
    std::thread thread_;
    std::atomic<bool> hungUp_{false};
};

} // namespace uprovia::devsim
