#pragma once

#include "device_options.h"
#include "pty_transport.h"
#include "simulated_device.h"
#include "tcp_transport.h"

#include <QFile>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace uprovia::devsim {

// One simulated device reachable over a pseudo-terminal, TCP or both. The transports run
// on their own threads; the accessors take a snapshot of the device's state at any time.
//
//   DevsimServer sim(options);
//   sim.startPty();                 // the station opens sim.slavePath()
//   ... connect and upgrade ...
//   EXPECT_EQ(sim.flash().left(image.size()), image);
//   EXPECT_TRUE(sim.started());
//
// After a hang-up (Faults::hangupAfterBlock) the device stays as it was, in its loader: over
// TCP it takes the next connection, on the pty it comes back on a new pseudo-terminal.
class DevsimServer {
public:
    explicit DevsimServer(DeviceOptions options);
    ~DevsimServer();
    DevsimServer(const DevsimServer&) = delete;
    DevsimServer& operator=(const DevsimServer&) = delete;

    // Whether the options name a kind of the catalogue; nothing starts otherwise.
    static bool KnownKind(const QString& code);

    // Every frame as a JSON line to this file; the flash to imageOut when the device is told
    // to run. Call before starting.
    bool setLogFile(const QString& path);
    void setImageOut(const QString& path) { imageOut_ = path; }

    // Called on the pty's thread with the new slave path each time the pty comes back after a
    // hang-up. Call before startPty.
    void setPtyReopenHandler(std::function<void(const QString&)> handler) {
        ptyReopenHandler_ = std::move(handler);
    }

    bool startPty(const QString& linkPath = {});
    bool startTcp(std::uint16_t port = 0);
    void stop();
    // The pty offered now: after a hang-up a new one (the link path follows it).
    QString slavePath() const;
    std::uint16_t port() const;
    // How often the pty came back after a hang-up; waits until it has `count` times in all.
    int ptyReopenCount() const;
    bool waitForPtyReopen(int count, std::chrono::milliseconds timeout) const;

    // Snapshots of the device's state.
    QByteArray flash() const;
    std::uint32_t flashBase() const;
    bool started() const;
    int runCount() const;
    bool inLoader() const;
    QList<FrameRecord> frames() const;
    int runningBaud() const;
    int loaderBaud() const;
    QByteArray modelField() const;

    // For the transports: one request in, what to send back.
    DeviceAnswer handle(const Request& request, int lineBaud);
    const Faults& faults() const { return timing_; }

private:
    mutable std::mutex mutex_;
    SimulatedDevice device_;
    Faults timing_; // the fault options that shape replies on the wire; never changed
    QFile log_;
    QString imageOut_;
    std::function<void(const QString&)> ptyReopenHandler_;
    std::unique_ptr<PtyTransport> pty_;
    std::unique_ptr<TcpTransport> tcp_;
};

} // namespace uprovia::devsim
