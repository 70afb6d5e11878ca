#include "farm_threads.h"

#include "device_farm.h"

#include "frame_record.h"

#include <QFile>
#include <QMutex>
#include <QThread>

#include <algorithm>
#include <future>
#include <optional>

#include <sys/eventfd.h>
#include <unistd.h>

namespace uprovia::devsim {

namespace {

// What a share's thread says once it listens, or could not.
struct Started {
    bool ok = false;
    std::uint16_t failedPort = 0;
};

} // namespace

// One log for the devices of every share: each share's thread writes whole lines under the
// lock, flushed, so a test reading it while the devices run finds whole records.
class FarmThreads::SharedLog {
public:
    explicit SharedLog(const QString& path) : file_(path) {
        open_ = file_.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    bool open() const { return open_; }
    void write(std::size_t number, const FrameRecord& record) {
        QByteArray line = ToJsonLine(record);
        line.insert(1, QByteArray("\"device\":") + QByteArray::number(number) + ',');
        const QMutexLocker locked(&mutex_);
        file_.write(line);
        file_.flush();
    }

private:
    QMutex mutex_;
    QFile file_;
    bool open_ = false;
};

int FarmThreads::ThreadsFor(std::size_t devices) {
    constexpr int kMostThreads = 4;
    const int processors = std::max(1, QThread::idealThreadCount());
    const int wanted = std::min(processors, kMostThreads);
    return static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(devices, wanted)));
}

FarmThreads::FarmThreads(std::vector<DeviceOptions> devices, int threads, QString imageOut,
                         QString logFile)
    : devices_(std::move(devices)),
      threads_(std::clamp(threads, 1, static_cast<int>(std::max<std::size_t>(1, devices_.size())))),
      imageOut_(std::move(imageOut)),
      log_(logFile.isEmpty() ? nullptr : std::make_shared<SharedLog>(logFile)) {}

bool FarmThreads::logOpen() const {
    return !log_ || log_->open();
}

FarmThreads::~FarmThreads() {
    stop();
}

bool FarmThreads::start(std::uint16_t base, std::uint16_t* failedPort) {
    stop();
    std::vector<std::future<Started>> started;
    const std::size_t count = devices_.size();
    for (int share = 0; share < threads_; ++share) {
        // Contiguous shares, the first ones one device larger when the count does not divide.
        const std::size_t first = count * static_cast<std::size_t>(share) / threads_;
        const std::size_t end = count * static_cast<std::size_t>(share + 1) / threads_;
        std::vector<DeviceOptions> slice(devices_.begin() + static_cast<std::ptrdiff_t>(first),
                                         devices_.begin() + static_cast<std::ptrdiff_t>(end));
        auto said = std::make_shared<std::promise<Started>>();
        started.push_back(said->get_future());
        const auto port = static_cast<std::uint16_t>(base + first);
        const int stopFd = ::eventfd(0, EFD_CLOEXEC);
        if (stopFd < 0) {
            said->set_value(Started{});
            continue;
        }
        stops_.push_back(stopFd);
        running_.emplace_back(QThread::create([slice = std::move(slice), first, port, said, stopFd,
                                               imageOut = imageOut_, log = log_] {
            // The farm lives and dies on this thread: its descriptors are watched by this
            // thread's event loop.
            DeviceFarm farm(slice, first);
            farm.setImageOut(imageOut);
            farm.setKeepFrames(false); // nobody reads them, and the program runs for days
            if (log) {
                farm.setRecordSink([log](std::size_t number, const FrameRecord& record) {
                    log->write(number, record);
                });
            }
            Started result;
            result.ok = farm.start(port, &result.failedPort);
            said->set_value(result);
            if (result.ok) {
                farm.serveUntil(stopFd); // until stop() writes it (at once if it did)
            }
            farm.stop();
        }));
        running_.back()->start();
    }
    std::optional<std::uint16_t> refused;
    for (auto& share : started) {
        const Started result = share.get();
        if (!result.ok && !refused) {
            refused = result.failedPort;
        }
    }
    if (refused) {
        stop();
        if (failedPort != nullptr) {
            *failedPort = *refused;
        }
        return false;
    }
    return true;
}

void FarmThreads::stop() {
    for (const int stopFd : stops_) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(stopFd, &one, sizeof one);
    }
    for (const auto& thread : running_) {
        thread->wait();
    }
    running_.clear();
    for (const int stopFd : stops_) {
        ::close(stopFd);
    }
    stops_.clear();
}

} // namespace uprovia::devsim
