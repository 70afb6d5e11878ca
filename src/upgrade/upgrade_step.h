#pragma once

#include "station/steps.h"

namespace uprovia {

class Clock;
class StepStop;
class StepTrace;
class StepView;

// Step 3: program, verify, execute. Refuses (without touching the link) an image that was
// not loaded for this file and device kind. A stop is never followed by the run command.
UpgradeResult RunUpgradeStep(const StepInputs& inputs, const FirmwareImage* image, Link& link,
                             Clock& clock, StepView& view, const StepStop* stop = nullptr,
                             StepTrace* trace = nullptr);

} // namespace uprovia
