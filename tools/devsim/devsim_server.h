#pragma once

#include "device_options.h"
#include "pty_transport.h"
#include "simulated_bus.h"
#include "tcp_transport.h"

#include <QFile>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace uprovia::devsim {

// One simulated device, or several on one shared line (DeviceOptions::bus), reachable over a
// pseudo-terminal, TCP or both. The transports run on their own threads; the accessors take a
// snapshot of a device's state at any time: without an ID the first (the only) device's.
//
//   DevsimServer sim(options);
//   sim.startPty();                 // the station opens sim.slavePath()
//   ... connect and upgrade ...
//   EXPECT_EQ(sim.flash().left(image.size()), image);
//   EXPECT_TRUE(sim.started());
//
// After a hang-up (Faults::hangupAfterBlock) the device stays as it was, in its loader: over
// TCP it takes the next connection, on the pty it comes back on a new pseudo-terminal.
//
//   options.bus = {1, 2, 3};
//   options.faultsOf(2).corrupt = {5}; // the middle device's block 5 only
//   DevsimServer line(options);
//   ... upgrade 0001, then 0003 ...
//   EXPECT_EQ(line.flash(3).left(image.size()), image);
//   EXPECT_FALSE(line.started(2));
class DevsimServer {
public:
    explicit DevsimServer(DeviceOptions options);
    ~DevsimServer();
    DevsimServer(const DevsimServer&) = delete;
    DevsimServer& operator=(const DevsimServer&) = delete;

    // Whether the options name a kind of the catalogue; nothing starts otherwise.
    static bool KnownKind(const QString& code);

    // In an image-out path: replaced by the four-digit ID of the device whose flash it is.
    static constexpr char kIdPlaceholder[] = "%ID%";

    // Every frame as a JSON line to this file; a device's flash to imageOut (kIdPlaceholder
    // replaced by its ID) when it is told to run. Call before starting.
    bool setLogFile(const QString& path);
    void setImageOut(const QString& path) { imageOut_ = path; }
    // Where the flash of the device with this ID goes.
    QString imageOutFor(int id) const;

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

    // Snapshots of the device's state; with an ID, of that device on the line (an ID not on
    // the line: empty flash, false, 0).
    QList<int> deviceIds() const;
    QByteArray flash() const;
    QByteArray flash(int id) const;
    std::uint32_t flashBase() const;
    bool started() const;
    bool started(int id) const;
    int runCount() const;
    int runCount(int id) const;
    bool inLoader() const;
    bool inLoader(int id) const;
    // Every frame as in the log; on a shared line each record names its devices.
    QList<FrameRecord> frames() const;
    int runningBaud() const;
    int loaderBaud() const;
    QByteArray modelField() const;

    // For the transports: one request in, what to send back.
    DeviceAnswer handle(const Request& request, int lineBaud);
    const Faults& faults() const { return timing_; }

private:
    mutable std::mutex mutex_;
    SimulatedBus bus_;
    Faults timing_; // the line's fault options that shape replies on the wire; never changed
    QFile log_;
    QString imageOut_;
    std::function<void(const QString&)> ptyReopenHandler_;
    std::unique_ptr<PtyTransport> pty_;
    std::unique_ptr<TcpTransport> tcp_;
};

} // namespace uprovia::devsim
