#pragma once

// The clock the steps pause on. Every pause is where a requested stop takes effect: the pause
// throws StepInterrupted, which only the steps' entry points catch. So the recipe and phase
// interpreters need no stop checks of their own, and a stop always falls between exchanges.
#include "link/clock.h"
#include "station/step_stop.h"

#include <optional>

namespace uprovia {

// Thrown by StoppingClock; never leaves RunConnectStep or RunUpgradeStep.
struct StepInterrupted {};

// Which stops reach a step: either strength, or (past its point of no return, or in a step
// that a finishing stop itself asked for) a stop now only.
enum class StopReach { Any, NowOnly };

class StoppingClock final : public Clock {
public:
    // stop may be null: then every pause runs to its end, as on `clock` itself.
    StoppingClock(Clock& clock, const StepStop* stop, StopReach reach = StopReach::Any)
        : clock_(clock), stop_(stop), reach_(reach) {}

    std::int64_t nowMs() const override { return clock_.nowMs(); }

    void sleepMs(std::int64_t ms) override {
        if (stop_ == nullptr) {
            clock_.sleepMs(ms);
        } else if (!clock_.sleepUnlessStopped(ms, token())) {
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
        return clock_.sleepUnlessStopped(ms, token());
    }

    // A stop requested before the step began ends it before it touches the link.
    void throwIfStopped() const {
        if (stop_ != nullptr &&
            (reach_ == StopReach::Any ? stop_->requested() : stop_->nowRequested())) {
            throw StepInterrupted{};
        }
    }

    // The step's point of no return, with `work` units ahead: a stop that came first ends the
    // step here; from here on only a stop now does. The passage lasts as long as the step is
    // past the point (null stop: none).
    std::optional<StepStop::Passage> passPointOfNoReturn(int work) {
        throwIfStopped();
        if (stop_ == nullptr) {
            return std::nullopt;
        }
        std::optional<StepStop::Passage> passage = stop_->passPointOfNoReturn(work, nowMs());
        if (!passage) {
            throw StepInterrupted{};
        }
        reach_ = StopReach::NowOnly;
        return passage;
    }

private:
    std::stop_token token() const {
        return reach_ == StopReach::Any ? stop_->token() : stop_->nowToken();
    }

    Clock& clock_;
    const StepStop* stop_;
    StopReach reach_;
};

} // namespace uprovia
