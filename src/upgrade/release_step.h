#pragma once

// Sends a device that was given nothing to write back to the firmware it had: after a model
// check that failed in an upgrade run, a device left in its loader would stay out of service
// (a door controller without its firmware) until someone came by.
#include "station/steps.h"
#include "station/stopping_clock.h"

namespace uprovia {

class Clock;
class StepStop;
class StepTrace;

// Opens the link as the upgrade would and sends the kind's run command as the execute phase
// does (twice, with the row's waits), then closes the link. Sends nothing after a stop, for a
// kind without a run command, or when the link does not open; the result says which. `reach`
// NowOnly: a release that a finishing stop asked for, which only a stop now ends.
ReleaseResult ReleaseFromLoader(const StepInputs& inputs, Link& link, Clock& clock,
                                const StepStop* stop = nullptr, StepTrace* trace = nullptr,
                                StopReach reach = StopReach::Any);

} // namespace uprovia
