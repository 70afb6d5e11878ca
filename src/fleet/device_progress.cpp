/*
 * Keeps a device's row as a small value: each call its steps make on their view (a status row, a
 * bar's maximum, a bar's position) gives a new DeviceProgress, and EndProgress sets the phase the
 * device ended in from its DeviceRun. Once a phase has ended, the after methods return the value
 * unchanged, so a late view call cannot move an ended row. The same values feed Severity for
 * sorting rows, both tallies, and EstimateMsLeft, which weighs each phase.
 */
#include "fleet/device_progress.h"

#include "device_run/device_state.h"
#include "fleet/fleet_runner.h"
#include "station/step_view.h"
#include "station/text_rows.h"

namespace uprovia {
namespace {

DevicePhase PhaseOf(ProgressBar bar) {
    // Any bar other than Program counts as the verify bar.
    return bar == ProgressBar::Program ? DevicePhase::Programming : DevicePhase::Verifying;
}

} // namespace

DeviceProgress DeviceProgress::started() const {
    // Ignores the current value: a device that starts again starts from an empty connecting bar.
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
        // Keeps the maximum so the bar shows its total until afterMaximum sets a new one.
        return {.phase = DevicePhase::Programming, .position = 0, .maximum = maximum};
    case TextRow::Verifying:
        return {.phase = DevicePhase::Verifying, .position = 0, .maximum = maximum};
    case TextRow::Upgrading: // verified: the run commands come next
        // Position equals maximum: every block has been read back.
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
        // A maximum of 0 becomes 1 so an upgraded device's bar reads 1 of 1, full, rather than 0
        // of 0.
        const int maximum = before.maximum > 0 ? before.maximum : 1;
        return {.phase = DevicePhase::Done, .position = maximum, .maximum = maximum};
    }
    DeviceProgress end = before;
    // The interrupted check comes first, so a stop is reported even for a device whose steps never
    // ran.
    if (run.exit() == ExitCode::Interrupted) {
        end.phase = DevicePhase::Interrupted;
    } else {
        end.phase = run.ran ? DevicePhase::Failed : DevicePhase::NotRun;
    }
    return end;
}

int Severity(const DeviceProgress& progress, const DeviceRun& run) {
    // Checked before the phase, so an erased device left in its loader sorts first whether it
    // failed, was stopped or never ran.
    if (progress.ended() && DeviceStateOf(run) == DeviceState::InLoaderErased) {
        return 0;
    }
    switch (progress.phase) {
    case DevicePhase::Failed:
        return 1;
    case DevicePhase::Interrupted:
        return 2;
    case DevicePhase::NotRun:
        return 3;
    case DevicePhase::Connecting:
    case DevicePhase::Programming:
    case DevicePhase::Verifying:
    case DevicePhase::Starting:
        return 4;
    case DevicePhase::Waiting:
        return 5;
    case DevicePhase::Done:
        break;
    }
    return 6;
}

namespace {

// The share of a device's work done: the connect, then the blocks written, then read back.
double WorkDone(const DeviceProgress& device) {
    // The weights add to 0.95, so a starting device counts 0.95 and an ended one 1.0; programming
    // 50 of 100 blocks counts 0.05 + 0.6 * 0.5 = 0.35.
    constexpr double kConnect = 0.05;
    constexpr double kProgram = 0.6;
    constexpr double kVerify = 0.3;
    const double blocks = device.maximum > 0 ? static_cast<double>(device.position) /
                                                   static_cast<double>(device.maximum)
                                             : 0.0;
    switch (device.phase) {
    case DevicePhase::Waiting:
    case DevicePhase::Connecting:
        return 0.0;
    case DevicePhase::Programming:
        return kConnect + kProgram * blocks;
    case DevicePhase::Verifying:
        return kConnect + kProgram + kVerify * blocks;
    case DevicePhase::Starting:
        return kConnect + kProgram + kVerify;
    case DevicePhase::Done:
    case DevicePhase::Failed:
    case DevicePhase::NotRun:
    case DevicePhase::Interrupted:
        break;
    }
    // Every ended phase counts as all its work done, failed ones included, since they need no more
    // time.
    return 1.0;
}

} // namespace

std::optional<qint64> EstimateMsLeft(const std::vector<DeviceProgress>& devices, qint64 elapsedMs) {
    // Below a 2% share the estimate would rest on too little work to scale from.
    constexpr double kTooEarly = 0.02;
    if (devices.empty() || elapsedMs <= 0) {
        return std::nullopt;
    }
    double done = 0.0;
    for (const DeviceProgress& device : devices) {
        done += WorkDone(device);
    }
    const double share = done / static_cast<double>(devices.size());
    if (share < kTooEarly) {
        return std::nullopt;
    }
    // Two devices, one done (1.0) and one at 0.35, give a share of 0.675; after 60000 ms that
    // leaves 60000 * 0.325 / 0.675, about 28888 ms.
    return static_cast<qint64>(static_cast<double>(elapsedMs) * (1.0 - share) / share);
}

RunTally Tally(const std::vector<DeviceRun>& runs) {
    RunTally tally;
    for (const DeviceRun& run : runs) {
        // The order matters: success, then a stop, then whether the device ran, so a stopped
        // device that never ran counts as stopped, not as not run.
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
        // Indexes follow the order of runs, so running them again keeps the devices' order.
        if (!runs[index].succeeded()) {
            indexes.push_back(index);
        }
    }
    return indexes;
}

} // namespace uprovia
