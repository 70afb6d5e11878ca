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

class SystemClock final : public Clock {
public:
    std::int64_t nowMs() const override;
    void sleepMs(std::int64_t ms) override;
};

} // namespace uprovia
