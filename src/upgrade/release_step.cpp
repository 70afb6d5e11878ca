#include "upgrade/release_step.h"

#include "commands/command_text.h"
#include "link/clock.h"
#include "link/exchanger.h"
#include "link/link_text.h"
#include "station/step_stop.h"
#include "station/step_trace.h"
#include "station/stopping_clock.h"
#include "station/stopping_link.h"
#include "upgrade/phase_tables.h"
#include "upgrade/run_command.h"

namespace uprovia {
namespace {

void StandAtRun(StepTrace& trace, int attempt) {
    StepPlace place;
    place.stage = StepPlace::Stage::Run;
    place.attempt = attempt;
    trace.standAt(place);
}

// The execute phase's exchanges, without its progress on the view: the operator's last status
// stays the model check's failure, which is what needs a look.
void SendRunCommand(const StepInputs& inputs, const PhaseRow& row, StoppingLink& link,
                    StoppingClock& clock, StepTrace& trace, ReleaseResult& result) {
    Exchanger exchanger(link, clock, &trace);
    // Sent once the first run command is on its way: a stop before it leaves the device in
    // its loader, and none after it reaches the command under way.
    result.answered =
        SendRunCommandTwice(exchanger, row, ExpandCommand(row.run.command, inputs.deviceId), link,
                            clock, [&](int attempt) {
                                result.sent = true;
                                StandAtRun(trace, attempt);
                            });
}

ReleaseResult Release(const StepInputs& inputs, StoppingLink& link, StoppingClock& clock,
                      StepTrace& trace) {
    ReleaseResult result;
    const PhaseRow* row = FindPhaseRow(inputs.deviceTypeCode);
    if (row == nullptr || row->run.command == nullptr) {
        result.detail =
            QStringLiteral("no run command for device kind \"%1\"").arg(inputs.deviceTypeCode);
        return result;
    }
    clock.throwIfStopped();
    // The line the upgrade would open: the loader listens there once the connect brought it up.
    LinkSettings settings = inputs.settings;
    if (const QString forced = ForcedUpgradeLine(inputs.deviceTypeCode); !forced.isEmpty()) {
        settings.ComBaudRate = forced;
    }
    if (!link.open(inputs.kind, settings)) {
        result.detail = DescribeOpenFailure(link, inputs.kind, settings);
        return result;
    }
    SendRunCommand(inputs, *row, link, clock, trace, result);
    link.close();
    return result;
}

} // namespace

ReleaseResult ReleaseFromLoader(const StepInputs& inputs, Link& link, Clock& clock,
                                const StepStop* stop, StepTrace* trace, StopReach reach) {
    StepTrace silent;
    StepTrace& told = trace != nullptr ? *trace : silent;
    told.stepBegan("release", inputs.deviceId, LinkName(inputs.kind, inputs.settings));
    StoppingClock stoppingClock(clock, stop, reach);
    StoppingLink stoppingLink(link, stop, reach);
    ReleaseResult result;
    try {
        result = Release(inputs, stoppingLink, stoppingClock, told);
    } catch (const StepInterrupted&) {
        stoppingLink.close();
        result.detail = QStringLiteral("a stop was requested before the run command was sent");
    }
    told.stepEnded(result.sent ? "Released" : "NotReleased", result.detail);
    return result;
}

} // namespace uprovia
