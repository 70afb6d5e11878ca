#pragma once

#include "descriptor_watch.h"
#include "device_options.h"
#include "reply_queue.h"
#include "reply_schedule.h"
#include "request_splitter.h"
#include "simulated_device.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace uprovia::devsim {

// Many devices of one kind in one process, each alone on its own TCP port on 127.0.0.1: device
// k listens on base + k. Everything runs on the thread that owns the farm, driven by its Qt
// event loop through one descriptor: an epoll set with every listener and connection, and one
// timer for all the reply pieces that wait for their time. A thousand waiting devices cost no
// CPU and no thread each, and an exchange costs a read, the device's answer and a write.
//
//   std::vector<DeviceOptions> devices(200, options); // each with its own faults
//   DeviceFarm farm(devices);
//   farm.start(20000);                               // device 7 on 127.0.0.1:20007
//   ... app.exec() ...
//   EXPECT_TRUE(farm.started(7));
class DeviceFarm final : public QObject {
public:
    // firstNumber: the number k of devices[0] when this farm serves part of a larger count
    // (its image-out paths say that number; ports and device() count from 0 here).
    explicit DeviceFarm(const std::vector<DeviceOptions>& devices, std::size_t firstNumber = 0);
    ~DeviceFarm() override;
    DeviceFarm(const DeviceFarm&) = delete;
    DeviceFarm& operator=(const DeviceFarm&) = delete;

    // In an image-out path: replaced by the device's number k.
    static constexpr char kNumberPlaceholder[] = "%N%";
    // A device's flash goes here (kNumberPlaceholder replaced by k) when it is told to run.
    void setImageOut(const QString& path) { imageOut_ = path; }
    QString imageOutFor(std::size_t device) const;
    // Off: the devices keep no frames (see SimulatedDevice::setKeepFrames), as a farm that
    // serves run after run must not grow with every request.
    void setKeepFrames(bool keep);
    // Hears every frame each device receives or sends, with the device's number k (this farm's
    // firstNumber counted in), on the farm's thread.
    void setRecordSink(std::function<void(std::size_t number, const FrameRecord&)> sink);

    // Listens on base .. base + count - 1; false (nothing listening) when a port is taken, with
    // that port in *failedPort.
    bool start(std::uint16_t base, std::uint16_t* failedPort = nullptr);
    void stop();
    // Serves the devices on this thread, blocking, until `stopFd` (an eventfd) is readable:
    // for a thread that does nothing else. Without it the farm runs on the Qt event loop.
    void serveUntil(int stopFd) { watch_.serveUntil(stopFd); }

    std::size_t count() const { return devices_.size(); }
    const SimulatedDevice& device(std::size_t k) const;
    bool started(std::size_t k) const { return device(k).started(); }

private:
    struct Farmed;
    void ready(std::uint64_t token, std::uint32_t events);
    void accept(Farmed& farmed);
    void receive(Farmed& farmed);
    void answer(Farmed& farmed, QByteArrayView bytes);
    void send(Farmed& farmed, const QByteArray& reply, qsizetype requestBytes,
              std::chrono::milliseconds late);
    void write(Farmed& farmed, QByteArrayView bytes);
    void flush(Farmed& farmed);
    void sendDue();
    void dropClient(Farmed& farmed, bool reset);

    std::vector<std::unique_ptr<Farmed>> devices_;
    QString imageOut_;
    std::size_t firstNumber_;
    DescriptorWatch watch_;
    ReplyQueue held_; // pieces that leave later, of every device
};

} // namespace uprovia::devsim
