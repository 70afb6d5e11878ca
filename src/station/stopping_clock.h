#pragma once

// The clock the steps pause on. Every pause is where a requested stop takes effect: the pause
// throws StepInterrupted, which only the steps' entry points catch. So the recipe and phase
// interpreters need no stop checks of their own, and a stop always falls between exchanges.
#include "link/clock.h"
#include "station/step_stop.h"

namespace uprovia {

// Thrown by StoppingClock; never leaves RunConnectStep or RunUpgradeStep.
struct StepInterrupted {};

class StoppingClock final : public Clock {
public:
    // stop may be null: then every pause runs to its end, as on `clock` itself.
    StoppingClock(Clock& clock, const StepStop* stop) : clock_(clock), stop_(stop) {}

    std::int64_t nowMs() const override { return clock_.nowMs(); }

    void sleepMs(std::int64_t ms) override {
        if (stop_ == nullptr) {
            clock_.sleepMs(ms);
        } else if (!clock_.sleepUnlessStopped(ms, stop_->token())) {
            throw StepInterrupted{};
        }
    }

    // For the pauses after the point of no return: a stop cuts the pause short without ending
    // the step. Returns false when it did.
    bool pauseUnlessStopped(std::int64_t ms) {
        if (stop_ == nullptr) {
            clock_.sleepMs(ms);
            return true;
        }
        return clock_.sleepUnlessStopped(ms, stop_->token());
    }

    // A stop requested before the step began ends it before it touches the link.
    void throwIfStopped() const {
        if (stop_ != nullptr && stop_->requested()) {
            throw StepInterrupted{};
        }
    }

private:
    Clock& clock_;
    const StepStop* stop_;
};

} // namespace uprovia
