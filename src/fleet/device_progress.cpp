#include "fleet/device_progress.h"

#include "fleet/fleet_runner.h"
#include "station/step_view.h"
#include "station/text_rows.h"

namespace uprovia {
namespace {

DevicePhase PhaseOf(ProgressBar bar) {
    return bar == ProgressBar::Program ? DevicePhase::Programming : DevicePhase::Verifying;
}

} // namespace

DeviceProgress DeviceProgress::started() const {
    return {.phase = DevicePhase::Connecting, .position = 0, .maximum = 0};
}

DeviceProgress DeviceProgress::afterStatus(int row) const {
    if (ended()) {
        return *this;
    }
    switch (row) {
    case TextRow::ConnectingDevice:
        return {.phase = DevicePhase::Connecting, .position = 0, .maximum = 0};
    case TextRow::Programming:
        return {.phase = DevicePhase::Programming, .position = 0, .maximum = maximum};
    case TextRow::Verifying:
        return {.phase = DevicePhase::Verifying, .position = 0, .maximum = maximum};
    case TextRow::Upgrading: // verified: the run commands come next
        return {.phase = DevicePhase::Starting, .position = maximum, .maximum = maximum};
    default:
        return *this; // the ends of phases ("Verify ok.") keep the bar where it stands
    }
}

DeviceProgress DeviceProgress::afterMaximum(ProgressBar bar, int newMaximum) const {
    if (ended()) {
        return *this;
    }
    return {.phase = PhaseOf(bar), .position = 0, .maximum = newMaximum};
}

DeviceProgress DeviceProgress::afterPosition(ProgressBar bar, int newPosition) const {
    if (ended()) {
        return *this;
    }
    return {.phase = PhaseOf(bar), .position = newPosition, .maximum = maximum};
}

bool DeviceProgress::ended() const {
    return phase == DevicePhase::Done || phase == DevicePhase::Failed ||
           phase == DevicePhase::NotRun || phase == DevicePhase::Interrupted;
}

DeviceProgress EndProgress(const DeviceRun& run, const DeviceProgress& before) {
    if (run.succeeded()) {
        const int maximum = before.maximum > 0 ? before.maximum : 1;
        return {.phase = DevicePhase::Done, .position = maximum, .maximum = maximum};
    }
    DeviceProgress end = before;
    if (run.exit() == ExitCode::Interrupted) {
        end.phase = DevicePhase::Interrupted;
    } else {
        end.phase = run.ran ? DevicePhase::Failed : DevicePhase::NotRun;
    }
    return end;
}

RunTally Tally(const std::vector<DeviceRun>& runs) {
    RunTally tally;
    for (const DeviceRun& run : runs) {
        if (run.succeeded()) {
            ++tally.upgraded;
        } else if (run.exit() == ExitCode::Interrupted) {
            ++tally.stopped;
        } else if (run.ran) {
            ++tally.failed;
        } else {
            ++tally.notRun;
        }
    }
    return tally;
}

RunTally Tally(const std::vector<DeviceProgress>& devices) {
    RunTally tally;
    for (const DeviceProgress& device : devices) {
        switch (device.phase) {
        case DevicePhase::Waiting:
            ++tally.waiting;
            break;
        case DevicePhase::Connecting:
        case DevicePhase::Programming:
        case DevicePhase::Verifying:
        case DevicePhase::Starting:
            ++tally.running;
            break;
        case DevicePhase::Done:
            ++tally.upgraded;
            break;
        case DevicePhase::Failed:
            ++tally.failed;
            break;
        case DevicePhase::Interrupted:
            ++tally.stopped;
            break;
        case DevicePhase::NotRun:
            ++tally.notRun;
            break;
        }
    }
    return tally;
}

std::vector<std::size_t> NotUpgraded(const std::vector<DeviceRun>& runs) {
    std::vector<std::size_t> indexes;
    for (std::size_t index = 0; index < runs.size(); ++index) {
        if (!runs[index].succeeded()) {
            indexes.push_back(index);
        }
    }
    return indexes;
}

} // namespace uprovia
