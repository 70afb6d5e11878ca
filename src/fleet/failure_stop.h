#pragma once

// The run-wide brake: once more devices than allowed have ended not upgraded, no further device
// starts on any line. Devices already under way finish; lines run at the same time, so the
// count is of the failures the runner has heard of when a device is about to start.
#include "device_run/device_run.h"
#include "fleet/fleet_target.h"

#include <QMutex>
#include <QString>

#include <optional>

namespace uprovia {

// --max-failed as given: a number of devices, or a percentage of the run's targets.
struct FailureThreshold {
    int value = 0;
    bool percent = false;
};

// "N" or "P%" (P from 0 to 100); nullopt for anything else.
std::optional<FailureThreshold> ParseFailureThreshold(const QString& text);

// How many failures a run of `targets` devices takes before it stops starting devices, and the
// option that said so, for the reason each device not started carries.
struct FailureLimit {
    int allowed = 0;
    QString option; // "--max-failed 10%", "--stop-on-failure"
    // The brake the run's verdict names for the devices it keeps from starting.
    NotRunCause brake = NotRunCause::MaxFailed;
};
FailureLimit LimitOf(const FailureThreshold& threshold, std::size_t targets);

class FailureStop {
public:
    // Without a limit nothing is ever stopped.
    explicit FailureStop(std::optional<FailureLimit> limit) : limit_(std::move(limit)) {}

    // Why a device may not start now; empty when it may.
    QString whyNotStart() const;
    // The brake that keeps devices from starting once whyNotStart says why.
    NotRunCause brake() const { return limit_ ? limit_->brake : NotRunCause::None; }
    // Hears how a device ended; the failure that goes past the limit stops the run.
    void deviceEnded(const FleetTarget& target, const DeviceRun& run);

private:
    const std::optional<FailureLimit> limit_;
    mutable QMutex mutex_;
    int failed_ = 0;
    QString firstFailed_; // the first failure heard of, named in the reason
    QString why_;         // set once, when the limit is passed
};

} // namespace uprovia
