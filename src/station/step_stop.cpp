/*
 * Holds the two stop strengths on two stop sources under one mutex. It also keeps the steps past
 * their point of no return, with the work each has done over time. A Passage reports progress and,
 * on leaving, folds its paced work and time into the totals that estimateLocked combines with the
 * live entries.
 */
#include "station/step_stop.h"

#include <QMutexLocker>

#include <algorithm>

namespace uprovia {

int StepStop::request(const std::function<void(int erasedLeft)>& sayFirst) {
    const QMutexLocker lock(&mutex_);
    // A second stop now reports 0, because the first already ended those steps.
    const int erasedLeft = now_.stop_requested() ? 0 : static_cast<int>(past_.size());
    if (sayFirst) {
        sayFirst(erasedLeft);
    }
    any_.request_stop();
    now_.request_stop();
    return erasedLeft;
}

FinishingSteps
StepStop::requestFinishing(const std::function<void(const FinishingSteps&)>& sayFirst) {
    const QMutexLocker lock(&mutex_);
    FinishingSteps finishing;
    if (!now_.stop_requested()) { // stopped now already: nothing goes on
        finishing = {.count = static_cast<int>(past_.size()), .estimateMs = estimateLocked()};
    }
    if (sayFirst) {
        sayFirst(finishing);
    }
    any_.request_stop();
    return finishing;
}

std::optional<StepStop::Passage> StepStop::passPointOfNoReturn(int work, std::int64_t nowMs) const {
    const QMutexLocker lock(&mutex_);
    if (any_.stop_requested()) {
        return std::nullopt;
    }
    // The stop check and the adding share the request's lock. Either the step sees the stop here,
    // or the request counts it.
    past_.push_back({.work = work, .done = 0, .lastMs = nowMs});
    return std::optional<Passage>(std::in_place, *this, std::prev(past_.end()));
}

void StepStop::advance(Entry& entry, int done, std::int64_t nowMs) const {
    const QMutexLocker lock(&mutex_);
    if (entry.pacedFrom < 0) {
        entry.pacedFrom = done;
        entry.pacedFromMs = nowMs;
    }
    entry.done = done;
    entry.lastMs = nowMs;
}

void StepStop::leave(std::list<Entry>::iterator entry) const {
    const QMutexLocker lock(&mutex_);
    if (entry->pacedFrom >= 0) {
        leftWork_ += entry->done - entry->pacedFrom;
        leftMs_ += entry->lastMs - entry->pacedFromMs;
    }
    past_.erase(entry);
}

// The pace of every step that has shown one (those still past the point and those that have
// left it), applied to the work each step still has; the slowest step's time is the estimate.
std::optional<std::int64_t> StepStop::estimateLocked() const {
    std::int64_t work = leftWork_;
    std::int64_t ms = leftMs_;
    for (const Entry& entry : past_) {
        if (entry.pacedFrom >= 0) {
            work += entry.done - entry.pacedFrom;
            ms += entry.lastMs - entry.pacedFromMs;
        }
    }
    // No step is still erasing, so there is nothing to wait for.
    if (past_.empty()) {
        return 0;
    }
    // Steps are running but none has paced yet, so there is no rate to apply.
    if (work == 0) {
        return std::nullopt;
    }
    std::int64_t longest = 0;
    for (const Entry& entry : past_) {
        // Multiplying before dividing keeps precision. For example, 20 paced units in 10000 ms,
        // with a step at 10 of 40, give 30*10000/20 = 15000 ms.
        longest = std::max(longest, (entry.work - entry.done) * ms / work);
    }
    return longest;
}

} // namespace uprovia
