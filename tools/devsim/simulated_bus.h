#pragma once

#include "device_options.h"
#include "simulated_device.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <vector>

namespace uprovia::devsim {

// What several devices answering one request at once put on the line. Two drivers fighting
// on a shared line garble every character: each byte is the OR of the bytes driven at that
// position with the top bit set, so no byte is a start byte or a terminator and no station's
// collector can take it for a reply. As long as the longest reply.
QByteArray CollideReplies(const QList<QByteArray>& replies);

// The devices behind one pty or TCP address: one device alone on its line, or several of one
// kind sharing it, as controllers on an RS-485 bus. Every device hears every request; each
// acts on the requests that carry its own ID and on those that carry none, so a bare entry
// request wakes every device, and a loader command without an ID is answered by every device
// in its loader, which collides on the wire. No I/O, like SimulatedDevice.
class SimulatedBus {
public:
    // The options must name a kind of DeviceKinds(). With options.bus empty: one device,
    // whose frames and log are exactly those of a SimulatedDevice.
    explicit SimulatedBus(const DeviceOptions& options);

    DeviceAnswer receive(const Request& request, int lineBaud);

    // Whether the line is shared (the options named a bus): records then name the devices.
    bool shared() const { return shared_; }
    QList<int> ids() const;
    // The device with this ID, or nullptr.
    const SimulatedDevice* device(int id) const;
    // The first device of the line: the only one without a bus.
    const SimulatedDevice& first() const { return *devices_.front(); }
    // The devices told to start their firmware by the last request.
    const QList<int>& lastStarted() const { return lastStarted_; }

    const QList<FrameRecord>& frames() const;
    // Called with every record as it is made (the log file).
    void setRecordSink(std::function<void(const FrameRecord&)> sink);

private:
    DeviceAnswer receiveShared(const Request& request, int lineBaud);
    void record(const FrameRecord& entry);

    bool shared_;
    std::vector<std::unique_ptr<SimulatedDevice>> devices_;
    QList<int> lastStarted_;
    QList<FrameRecord> frames_; // shared line only; a lone device keeps its own
    std::function<void(const FrameRecord&)> sink_;
    QElapsedTimer clock_;
};

} // namespace uprovia::devsim
