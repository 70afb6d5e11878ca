#pragma once

// "upgrade --dry-run": the run's checks without the run. The file, the targets, the outputs and
// the open-file budget are checked as for a run; each line is looked at without a byte sent to
// a device; no record is written.
#include "cli_step.h"

namespace uprovia::cli {

// Looks at every line of the setup's plan and says what it found: one "plan" event per target
// and the summary with --json, a line per target and a total without. 0 when a run could open
// every line it would use, 6 when it could not open one, 130 when interrupted.
ExitCode RunDryRun(const StepSetup& setup);

} // namespace uprovia::cli
