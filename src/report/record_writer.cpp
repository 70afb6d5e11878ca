#include "report/record_writer.h"

#include <exception>
#include <system_error>
#include <utility>

namespace uprovia {

RecordWriter::RecordWriter(std::function<void(const QString&)> onLost)
    : onLost_(std::move(onLost)) {
    try {
        thread_ = std::thread([this] { drain(); });
    } catch (const std::system_error&) {
        finishing_ = true; // no thread: every write is done where it is handed over
    }
}

RecordWriter::~RecordWriter() {
    finish();
}

void RecordWriter::post(std::function<void()> write) {
    {
        const std::lock_guard lock(mutex_);
        if (!finishing_) {
            queue_.push_back(std::move(write));
            if (idle_) {
                handedOver_.notify_one(); // else it finds the write when its batch is done
            }
            return;
        }
    }
    const std::lock_guard lock(inlineMutex_);
    runOne(write);
}

void RecordWriter::finish() {
    {
        const std::lock_guard lock(mutex_);
        finishing_ = true;
        handedOver_.notify_one();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void RecordWriter::drain() {
    std::deque<std::function<void()>> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        idle_ = true;
        handedOver_.wait(lock, [this] { return !queue_.empty() || finishing_; });
        idle_ = false;
        if (queue_.empty()) {
            return; // finishing, and all done
        }
        // All that is there at once: one wake-up for a batch of writes, not one each.
        batch.swap(queue_);
        lock.unlock();
        for (const std::function<void()>& write : batch) {
            runOne(write);
        }
        batch.clear();
        lock.lock();
    }
}

void RecordWriter::runOne(const std::function<void()>& write) {
    try {
        write();
    } catch (const std::exception& error) {
        if (onLost_) {
            onLost_(QString::fromLocal8Bit(error.what()));
        }
    } catch (...) {
        if (onLost_) {
            onLost_(QStringLiteral("an unknown error"));
        }
    }
}

} // namespace uprovia
