#pragma once

// "upgrade" for several devices: the fleet runner with live lines or tagged JSON events, a
// record per device, a summary, and the list of targets to run again.
#include "cli_step.h"

namespace uprovia::cli {

// Runs every target of the setup. The exit code is 0 when every device was upgraded, else that
// of the first target (in the order given) that was not.
ExitCode RunFleetSteps(const StepSetup& setup, TraceFile* trace = nullptr);

} // namespace uprovia::cli
