#pragma once

// One device's run, the same for the command line, the fleet runner and both windows: the
// connect step, then (with the device in its loader and the image loaded) the upgrade step,
// ending as a value that the record, the summary and the exit code read. The two halves are
// callable on their own, for a front end that lets the operator start each step.
#include "device_run/device_target.h"
#include "station/device_outcome.h"
#include "station/exit_codes.h"
#include "station/steps.h"

#include <QString>

#include <functional>
#include <optional>

namespace uprovia {

class Clock;
class StepStop;
class StepTrace;
class StepView;

// What kept a device of several from starting. Each is a brake of the run, named in its verdict.
enum class NotRunCause {
    None,          // it was started, or skipped as already upgraded
    Interrupt,     // a stop was requested before it started
    Canary,        // a canary device before it was not upgraded
    MaxFailed,     // more devices failed than --max-failed allows
    StopOnFailure, // a device failed and the run stops at its first failure
    LineStop,      // its shared line stopped after a device that may still be in its loader
    LineHeld,      // another station holds its line
    NoWorker,      // no worker could be had to run its line
};

// What became of one device.
struct DeviceRun {
    bool ran = false; // false: not started, see notRunWhy
    ConnectResult connect;
    std::optional<UpgradeResult> upgrade; // when the connect ended with the image loaded
    // An upgrade run whose model check failed sends the device back to the firmware it had.
    std::optional<ReleaseResult> release;
    // Why a device of several was not started: its line stopped before it, or a stop was
    // requested.
    QString notRunWhy;
    bool stopRequested = false; // the run was interrupted before the device started
    // Not started because an earlier run's record says it was upgraded with this very file.
    bool skipped = false;
    // Not started because another station holds its line's lock (notRunWhy names it).
    bool lineHeldElsewhere = false;
    // For a device not started (and not skipped): what kept it from starting.
    NotRunCause notRunCause = NotRunCause::None;

    bool upgraded() const { return upgrade && upgrade->outcome == UpgradeOutcome::Upgraded; }
    // The exit code of the device's end: 0 for one skipped as already upgraded; nullopt for
    // another device that was never started.
    std::optional<ExitCode> exit() const;
    // The device's end as a stable key: what the summary, the records and the verdict read.
    DeviceOutcome outcome() const;
};

// What a device's steps run on. The link is the traced one when `trace` is given; `stop`, when
// given, may be requested from another thread.
struct DeviceSeams {
    Link& link;
    Clock& clock;
    const StepStop* stop = nullptr;
    StepTrace* trace = nullptr;
};

// The inputs of one device's steps: the run's file (path, header, kind and the one read of its
// bytes, in `common`) with the target's link and ID.
StepInputs DeviceInputs(const StepInputs& common, const DeviceTarget& target);

// The first half: loader entry, identification, model check and image loading. `store` keeps
// the link settings a device answered at (the window's rule; others store nothing).
ConnectResult ConnectDevice(const StepInputs& inputs, const DeviceSeams& seams, StepView& view,
                            SettingsStore& store);

// The second half, for a device the first half left in its loader with `image` loaded.
UpgradeResult UpgradeConnectedDevice(const StepInputs& inputs, const FirmwareImage* image,
                                     const DeviceSeams& seams, StepView& view);

enum class DeviceSteps { ConnectOnly, ConnectAndUpgrade };

// The whole run of one device; stores no link settings. The upgrade follows only a connect
// that ended Connected with the image loaded. After "Firmware file type error!" nothing was
// erased, so an upgrade run releases the device to the firmware it had rather than leave it in
// its loader; a connect-only run leaves it there, as the operator's step 2 does. An exception
// thrown by the steps or the view ends the device, never the caller: the step it was thrown in ends
// as a failure with the message in its detail (an upgrade as a program failure; a connect as "not
// identified", since what came back is not known) and the link is closed.
DeviceRun RunDevice(const StepInputs& common, const DeviceTarget& target, const DeviceSeams& seams,
                    StepView& view, DeviceSteps steps = DeviceSteps::ConnectAndUpgrade);
// The same with the view asked for once the run has begun: an exception thrown while the front
// end makes it ends the device as a failed connect, like one thrown by the steps.
DeviceRun RunDevice(const StepInputs& common, const DeviceTarget& target, const DeviceSeams& seams,
                    const std::function<StepView&()>& viewForDevice,
                    DeviceSteps steps = DeviceSteps::ConnectAndUpgrade);

} // namespace uprovia
