#pragma once

#include <QMutex>

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <stop_token>
#include <utility>

namespace uprovia {

// What a finishing stop leaves running: the steps past their point of no return (erasing has
// begun), and about how long the slowest of them still needs at the pace they have shown.
struct FinishingSteps {
    int count = 0;
    std::optional<std::int64_t> estimateMs; // none: no step has shown its pace yet
};

// Asks running steps, from any thread, to end at their next pause. The step then closes its
// link, sends nothing more and ends Interrupted: a device already in its loader stays there,
// never told to run half-written firmware. One request stops every step that was given this
// object, now or later.
//
// Two strengths. A stop now (request) ends every step. A finishing stop (requestFinishing) ends
// the steps that have not reached their point of no return and lets the others finish: a
// device whose flash is being rewritten is worth the minute it needs, since stopping it leaves
// it without firmware until someone upgrades it again. A stop now after a finishing stop ends
// those too.
//
// Not for a signal handler (a request takes a lock): a handler hands the signal to a thread
// that makes the request.
class StepStop {
public:
    class Passage;

    // Stop now. Returns how many steps past their point of no return it ends (each leaves its
    // device erased), counted in the same moment as the request. `sayFirst`, when given, hears
    // that number before any step can hear the stop (it must not make a request itself).
    int request(const std::function<void(int erasedLeft)>& sayFirst = {});
    // Stop what has not begun erasing; says what goes on, to `sayFirst` as request does.
    FinishingSteps
    requestFinishing(const std::function<void(const FinishingSteps&)>& sayFirst = {});

    // Whether a stop of either strength was asked for: nothing new starts.
    bool requested() const { return any_.stop_requested(); }
    bool nowRequested() const { return now_.stop_requested(); }
    // What a pause before the point of no return waits on (Clock::sleepUnlessStopped), and what
    // one after it waits on.
    std::stop_token token() const { return any_.get_token(); }
    std::stop_token nowToken() const { return now_.get_token(); }

    // A step reaches its point of no return with `work` units ahead of it (blocks to program and
    // read back), at `nowMs` on its clock. Nullopt when a stop came first: the step then ends
    // before it erases anything. From then on only a stop now reaches the step.
    std::optional<Passage> passPointOfNoReturn(int work, std::int64_t nowMs) const;

private:
    // A step's pace is taken from its first unit of work on: the pauses before it (the loader's
    // time to open its flash) would make every estimate too long.
    struct Entry {
        int work = 0;
        int done = 0;
        int pacedFrom = -1; // the work done when the pace began to be taken; -1: not yet
        std::int64_t pacedFromMs = 0;
        std::int64_t lastMs = 0;
    };
    void advance(Entry& entry, int done, std::int64_t nowMs) const;
    void leave(std::list<Entry>::iterator entry) const;
    std::optional<std::int64_t> estimateLocked() const;

    std::stop_source any_;
    std::stop_source now_;
    mutable QMutex mutex_;
    mutable std::list<Entry> past_; // the steps past their point of no return now
    // The pace of steps that have left: work done and the time it took.
    mutable std::int64_t leftWork_ = 0;
    mutable std::int64_t leftMs_ = 0;
};

// One step past its point of no return, until it is destroyed or left (its device is starting
// the new firmware, or its step has ended).
class StepStop::Passage {
public:
    Passage(const StepStop& stop, std::list<Entry>::iterator entry) : stop_(&stop), entry_(entry) {}
    Passage(Passage&& other) noexcept : stop_(other.stop_), entry_(other.entry_) {
        other.stop_ = nullptr;
    }
    Passage& operator=(Passage&& other) noexcept {
        if (this != &other) {
            leave();
            stop_ = std::exchange(other.stop_, nullptr);
            entry_ = other.entry_;
        }
        return *this;
    }
    Passage(const Passage&) = delete;
    Passage& operator=(const Passage&) = delete;
    ~Passage() { leave(); }

    // `done` units of the work are behind the step at `nowMs`.
    void advance(int done, std::int64_t nowMs) {
        if (stop_ != nullptr) {
            stop_->advance(*entry_, done, nowMs);
        }
    }
    void leave() {
        if (stop_ != nullptr) {
            stop_->leave(entry_);
            stop_ = nullptr;
        }
    }

private:
    const StepStop* stop_;
    std::list<Entry>::iterator entry_;
};

} // namespace uprovia
