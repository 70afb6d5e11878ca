#pragma once

#include "station/steps.h"

namespace uprovia {

class Clock;
class StepStop;
class StepTrace;
class StepView;

// Step 2: loader entry, identification, model check, image loading. Closes the link at
// every end. `stop`, when given, may be requested from another thread. `trace`, when given,
// hears where the step stands and how each exchange ended.
ConnectResult RunConnectStep(const StepInputs& inputs, Link& link, Clock& clock, StepView& view,
                             SettingsStore& store, const StepStop* stop = nullptr,
                             StepTrace* trace = nullptr);

} // namespace uprovia
