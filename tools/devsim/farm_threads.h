#pragma once

#include "device_options.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QThread;

namespace uprovia::devsim {

// A count of devices served by a few threads, each with a DeviceFarm of its own for a
// contiguous share of them: device k still listens on base + k. One thread cannot answer a
// thousand devices that all program and read back at the same moments as fast as the station
// asks; a few can, and a waiting device still costs no thread.
//
//   FarmThreads farms(devices, FarmThreads::ThreadsFor(devices.size()), imageOut);
//   if (!farms.start(20000, &failed)) { ... nothing listens ... }
//   ... app.exec() ...
//   farms.stop();
class FarmThreads {
public:
    // One per processor, at most four, never more than there are devices.
    static int ThreadsFor(std::size_t devices);

    // logFile: every frame of every device as JSON Lines, each with the device's number in
    // "device"; empty: none.
    FarmThreads(std::vector<DeviceOptions> devices, int threads, QString imageOut,
                QString logFile = {});
    ~FarmThreads();
    FarmThreads(const FarmThreads&) = delete;
    FarmThreads& operator=(const FarmThreads&) = delete;

    // Whether the log file (when one was named) could be opened.
    bool logOpen() const;
    // Returns once every share listens, or none does: false with the port that was taken.
    bool start(std::uint16_t base, std::uint16_t* failedPort = nullptr);
    // Ends every share's connections and listeners; returns when their threads have ended.
    void stop();

    int threads() const { return threads_; }

private:
    std::vector<DeviceOptions> devices_;
    int threads_;
    QString imageOut_;
    class SharedLog;
    std::shared_ptr<SharedLog> log_; // null: no log
    std::vector<std::unique_ptr<QThread>> running_;
    std::vector<int> stops_; // an eventfd per running share: written, its thread ends
};

} // namespace uprovia::devsim
