#pragma once

#include "link/clock.h"

namespace uprovia::testing {

// Time that moves only when someone sleeps or a scripted link waits.
class VirtualClock final : public Clock {
public:
    std::int64_t nowMs() const override { return now_; }
    void sleepMs(std::int64_t ms) override {
        if (ms > 0) {
            now_ += ms;
            slept_ += ms;
        }
    }
    void advanceTo(std::int64_t ms) {
        if (ms > now_) {
            now_ = ms;
        }
    }
    std::int64_t slept() const { return slept_; }

private:
    std::int64_t now_ = 1'000'000;
    std::int64_t slept_ = 0;
};

} // namespace uprovia::testing
