#pragma once

#include <cstdint>
#include <stop_token>

namespace uprovia {

// Milliseconds on a monotonic clock, and blocking pauses. Real steps use SystemClock; unit
// tests use a virtual clock, so a 12-second poll failure runs in microseconds.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowMs() const = 0;
    virtual void sleepMs(std::int64_t ms) = 0;
    // Pauses like sleepMs, but a stop requested on `stop` (from any thread) ends the pause at
    // once. Returns false when the pause ended on a stop (or one was requested before).
    virtual bool sleepUnlessStopped(std::int64_t ms, const std::stop_token& stop) {
        if (stop.stop_requested()) {
            return false;
        }
        sleepMs(ms);
        return !stop.stop_requested();
    }

    void sleepUntil(std::int64_t deadlineMs) {
        const std::int64_t left = deadlineMs - nowMs();
        if (left > 0) {
            sleepMs(left);
        }
    }
};

// Asks the system to end this thread's timed waits as close to their deadline as it can.
// Linux otherwise lets each wait run up to 50 us late to batch wake-ups; over the thousands
// of pauses in an upgrade that adds up to a measurable share of the run.
void UsePreciseTimers();

class SystemClock final : public Clock {
public:
    std::int64_t nowMs() const override;
    void sleepMs(std::int64_t ms) override;
    // Waits on a condition variable that the stop request wakes.
    bool sleepUnlessStopped(std::int64_t ms, const std::stop_token& stop) override;
};

} // namespace uprovia
