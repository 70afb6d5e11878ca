#pragma once

#include <cstdint>

namespace uprovia {

// Milliseconds on a monotonic clock, and blocking pauses. Real steps use SystemClock; unit
// tests use a virtual clock, so a 12-second poll failure runs in microseconds.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowMs() const = 0;
    virtual void sleepMs(std::int64_t ms) = 0;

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
};

} // namespace uprovia
