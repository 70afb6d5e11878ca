#pragma once

#include "link/clock.h"

namespace uprovia {

class FiberLoop;

// The clock of code running on a fiber: the same milliseconds as SystemClock, but a pause
// lets the loop run the other fibers. Only for use from a fiber of `loop`.
class FiberClock final : public Clock {
public:
    explicit FiberClock(FiberLoop& loop) : loop_(loop) {}

    std::int64_t nowMs() const override;
    void sleepMs(std::int64_t ms) override;
    bool sleepUnlessStopped(std::int64_t ms, const std::stop_token& stop) override;

private:
    FiberLoop& loop_;
};

} // namespace uprovia
