#include "fleet/failure_stop.h"

#include "fibers/pause_rules.h"
#include "fleet/fleet_runner.h"

#include <QMutexLocker>

namespace uprovia {

QString FailureStop::whyNotStart() const {
    const QMutexLocker lock(&mutex_);
    const LockHeld held;
    return why_;
}

void FailureStop::deviceEnded(const FleetTarget& target, const DeviceRun& run) {
    if (!enabled_ || !run.ran || run.upgraded() || run.exit() == ExitCode::Interrupted) {
        return; // a stop request ends the run by itself
    }
    const QMutexLocker lock(&mutex_);
    const LockHeld held;
    if (why_.isEmpty()) {
        why_ = QStringLiteral("not started: %1 failed first (--stop-on-failure)")
                   .arg(TargetName(target));
    }
}

} // namespace uprovia
