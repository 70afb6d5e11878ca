#pragma once

// --stop-on-failure for a whole run: once a device is known not to be upgraded, no further
// device starts on any line. Devices already under way finish; lines run at the same time, so
// "first" is the first failure the runner hears of.
#include "fleet/fleet_target.h"

#include <QMutex>
#include <QString>

namespace uprovia {

struct DeviceRun;

class FailureStop {
public:
    explicit FailureStop(bool enabled) : enabled_(enabled) {}

    // Why a device may not start now; empty when it may.
    QString whyNotStart() const;
    // Hears how a device ended; the first one not upgraded (and not interrupted) stops the run.
    void deviceEnded(const FleetTarget& target, const DeviceRun& run);

private:
    const bool enabled_;
    mutable QMutex mutex_;
    QString why_; // set once, by the first failure
};

} // namespace uprovia
