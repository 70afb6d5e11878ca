#pragma once

// One thread that does a run's slow writes (the report's append with its fdatasync, events on
// stdout, the live board on stderr) in the order they were handed over, so the threads and
// fibers that carry the lines never wait for a disk, a share or a terminal. A line's device
// hands over its writes one after the other, so they keep their order.
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace uprovia {

class RecordWriter {
public:
    // `onLost` hears, on the writer's thread, the message of a write that threw: that write is
    // lost, the ones after it are still done.
    explicit RecordWriter(std::function<void(const QString&)> onLost = {});
    ~RecordWriter(); // finishes
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Hands `write` over and returns at once. When the system would not start the writer's
    // thread, the write is done here and now instead: late, never lost.
    void post(std::function<void()> write);
    // Waits until every write handed over is done, and ends the thread. Later posts are done
    // on the caller's thread.
    void finish();

private:
    void drain();
    void runOne(const std::function<void()>& write);

    std::function<void(const QString&)> onLost_;
    std::mutex mutex_;
    std::condition_variable handedOver_;
    std::deque<std::function<void()>> queue_;
    bool finishing_ = false;
    bool idle_ = false;      // the writer waits for a write: a post must wake it
    std::mutex inlineMutex_; // writes done on the callers' threads, one at a time
    std::thread thread_;     // last: it starts once everything above is there
};

} // namespace uprovia
