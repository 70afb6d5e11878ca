/*
 * Parses the --max-failed threshold and the canary count, and keeps the run-wide failure count
 * behind one mutex. Lines report each ended device through deviceEnded and ask whyNotStart before
 * starting the next; both read or write the count and the reason under the lock. The reason is set
 * once, when the count first passes the limit, and stays for the rest of the run.
 */
#include "fleet/failure_stop.h"

#include "fibers/pause_rules.h"
#include "fleet/fleet_runner.h"

#include <QMutexLocker>

#include <algorithm>

namespace uprovia {

namespace {

// Digits only: "+3", " 3" or "3.0" are more likely a slip than a number of devices.
bool PlainDigits(const QString& digits) {
    return !digits.isEmpty() && std::all_of(digits.begin(), digits.end(),
                                            [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

std::optional<FailureThreshold> ParseFailureThreshold(const QString& text) {
    const bool percent = text.endsWith(u'%');
    const QString digits = percent ? text.chopped(1) : text;
    bool ok = false;
    const int value = digits.toInt(&ok);
    // A lone "%" leaves no digits and is refused, as is a percentage over 100.
    if (!ok || !PlainDigits(digits) || value < 0 || (percent && value > 100)) {
        return std::nullopt;
    }
    return FailureThreshold{.value = value, .percent = percent};
}

std::optional<std::size_t> ParseCanary(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    // Zero is refused, as are digits that do not fit in an int.
    if (!ok || !PlainDigits(text) || value < 1) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(value);
}

FailureLimit LimitOf(const FailureThreshold& threshold, std::size_t targets) {
    const QString given =
        QString::number(threshold.value) + (threshold.percent ? QStringLiteral("%") : QString());
    const int allowed =
        threshold.percent
            ? static_cast<int>(static_cast<std::size_t>(threshold.value) * targets / 100)
            : threshold.value;
    return {.allowed = allowed, .option = QStringLiteral("--max-failed ") + given};
}

QString FailureStop::whyNotStart() const {
    const QMutexLocker lock(&mutex_);
    const LockHeld held;
    return why_;
}

void FailureStop::deviceEnded(const FleetTarget& target, const DeviceRun& run) {
    // limit_ is const and the run belongs to the caller, so these checks need no lock; only
    // devices that ran and failed for a reason of their own count.
    if (!limit_ || !run.ran || run.succeeded() || run.exit() == ExitCode::Interrupted) {
        return; // a stop request ends the run by itself
    }
    const QMutexLocker lock(&mutex_);
    const LockHeld held;
    ++failed_;
    // The first failure is named even before the limit is passed, so the reason set later points
    // at it.
    if (firstFailed_.isEmpty()) {
        firstFailed_ = TargetName(target);
    }
    // The count must go past the limit: with 2 allowed, the third failure sets the reason, and
    // later failures leave it unchanged.
    if (!why_.isEmpty() || failed_ <= limit_->allowed) {
        return;
    }
    why_ =
        limit_->allowed == 0
            ? QStringLiteral("not started: %1 failed first (%2)").arg(firstFailed_, limit_->option)
            : QStringLiteral("not started: %1 devices were not upgraded, more than the %2 that "
                             "%3 allows (the first: %4)")
                  .arg(failed_)
                  .arg(limit_->allowed)
                  .arg(limit_->option, firstFailed_);
}

} // namespace uprovia
