#pragma once

#include "station/steps.h"

#include <functional>

namespace uprovia {

class Clock;
class StepStop;
class StepTrace;
class StepView;

// Step 3: program, verify, execute. Refuses (without touching the link) an image that was
// not loaded for this file and device kind. A stop is never followed by the run command.
// With WriteUnlessSame or CompareOnly the verify phase's reads come first, on the same link,
// and stop at the first block that differs; a device found holding the image is only sent its
// run command (Identical); CompareOnly writes nothing and sends the run command in any case.
// `beforeErasing`, when given, is called once, just before the first command that changes the
// flash goes out (the run writes its record of a device being written there).
UpgradeResult RunUpgradeStep(const StepInputs& inputs, const FirmwareImage* image, Link& link,
                             Clock& clock, StepView& view, const StepStop* stop = nullptr,
                             StepTrace* trace = nullptr, UpgradeMode mode = UpgradeMode::Write,
                             const std::function<void()>& beforeErasing = {});

} // namespace uprovia
