/*
 * Runs one device of a list: the connect step, then the upgrade when it connected with an image
 * loaded, or a release from the loader when the connect found the wrong type. Any exception from
 * these steps is caught and turned into a failed step, so a device always comes back with a
 * result. DeviceRun's exit and outcome are read from its flags first, then from the upgrade if it
 * ran, else from the connect.
 */
#include "device_run/device_run.h"

#include "connect/connect_step.h"
#include "link/link.h"
#include "report/step_ends.h"
#include "upgrade/release_step.h"
#include "upgrade/upgrade_step.h"

#include <exception>

namespace uprovia {
namespace {

// A run of one device among others stores nothing: the window's stored settings are the
// operator's.
class NoSettingsStore final : public SettingsStore {
public:
    // Reports success, so the connect step goes on as if the settings were saved, yet writes
    // nothing.
    bool SaveSettings(LinkKind, const LinkSettings&) override { return true; }
};

// The step in which `what` was thrown ends as a failure: the upgrade when the connect had
// finished with the image loaded, else the connect.
void EndThrown(const QString& what, Link& link, DeviceRun& run) {
    // Closed first, so the throw leaves no link open.
    link.close();
    const QString detail = QStringLiteral("the step ended with an error: %1").arg(what);
    // A throw during the release step lands in the other branch: the connect was a TypeMismatch,
    // and that result is replaced by NotIdentified.
    if (run.connect.outcome == ConnectOutcome::Connected && run.connect.image) {
        run.upgrade = UpgradeResult{};
        run.upgrade->outcome = UpgradeOutcome::ProgramFailed;
        run.upgrade->detail = detail;
        // Where it was thrown is not known: the flash may have been touched.
        run.upgrade->erasingBegan = true;
        return;
    }
    run.connect = ConnectResult{};
    run.connect.outcome = ConnectOutcome::NotIdentified;
    run.connect.detail = detail;
}

} // namespace

std::optional<ExitCode> DeviceRun::exit() const {
    // Order: skipped, then never run (Interrupted only on a stop request, else no exit), then the
    // upgrade, then the connect; the release has no say.
    if (skipped) {
        return ExitCode::Ok;
    }
    if (!ran) {
        return stopRequested ? std::optional(ExitCode::Interrupted) : std::nullopt;
    }
    return upgrade ? EndExit(upgrade->outcome) : EndExit(connect);
}

DeviceOutcome DeviceRun::outcome() const {
    if (skipped) {
        return DeviceOutcome::Skipped;
    }
    if (!ran) {
        return stopRequested ? DeviceOutcome::Interrupted : DeviceOutcome::NotRun;
    }
    return upgrade ? EndOutcome(upgrade->outcome) : EndOutcome(connect);
}

StepInputs DeviceInputs(const StepInputs& common, const DeviceTarget& target) {
    // A copy of the common inputs with the target's kind, settings and ID set over it.
    StepInputs inputs = common;
    inputs.kind = target.kind;
    inputs.settings = target.settings;
    inputs.deviceId = target.deviceId;
    return inputs;
}

ConnectResult ConnectDevice(const StepInputs& inputs, const DeviceSeams& seams, StepView& view,
                            SettingsStore& store) {
    return RunConnectStep(inputs, seams.link, seams.clock, view, store, seams.stop, seams.trace);
}

UpgradeResult UpgradeConnectedDevice(const StepInputs& inputs, const FirmwareImage* image,
                                     const DeviceSeams& seams, StepView& view) {
    return RunUpgradeStep(inputs, image, seams.link, seams.clock, view, seams.stop, seams.trace);
}

DeviceRun RunDevice(const StepInputs& common, const DeviceTarget& target, const DeviceSeams& seams,
                    StepView& view, DeviceSteps steps) {
    // The same view serves every call of viewForDevice.
    return RunDevice(
        common, target, seams, [&view]() -> StepView& { return view; }, steps);
}

DeviceRun RunDevice(const StepInputs& common, const DeviceTarget& target, const DeviceSeams& seams,
                    const std::function<StepView&()>& viewForDevice, DeviceSteps steps) {
    const StepInputs inputs = DeviceInputs(common, target);
    NoSettingsStore store;
    DeviceRun run;
    // Set before the try, so a throw still leaves a run that counts as started.
    run.ran = true;
    try {
        // Inside the try: a throw while getting the view also ends the connect as NotIdentified.
        StepView& view = viewForDevice();
        run.connect = ConnectDevice(inputs, seams, view, store);
        if (steps == DeviceSteps::ConnectAndUpgrade &&
            run.connect.outcome == ConnectOutcome::Connected && run.connect.image) {
            run.upgrade = UpgradeConnectedDevice(inputs, &*run.connect.image, seams, view);
        } else if (steps == DeviceSteps::ConnectAndUpgrade &&
                   run.connect.outcome == ConnectOutcome::TypeMismatch) {
            run.release =
                ReleaseFromLoader(inputs, seams.link, seams.clock, seams.stop, seams.trace);
        }
    } catch (const std::exception& error) {
        EndThrown(QString::fromLocal8Bit(error.what()), seams.link, run);
    } catch (...) {
        EndThrown(QStringLiteral("an unknown exception"), seams.link, run);
    }
    return run;
}

} // namespace uprovia
