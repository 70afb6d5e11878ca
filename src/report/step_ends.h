#pragma once

// How a step's result reads at its end: the text-table row its last status shows and the exit
// code. The command line, the record of a run and the fleet's summary all read them here.
#include "station/device_outcome.h"
#include "station/exit_codes.h"
#include "station/steps.h"

#include <optional>

namespace uprovia {

// The row the step ended on; none for an interrupted step, which ends on no text of the table.
std::optional<int> EndRow(const ConnectResult& result);
std::optional<int> EndRow(UpgradeOutcome outcome);

ExitCode EndExit(const ConnectResult& result);
ExitCode EndExit(UpgradeOutcome outcome);

// The outcome key the step's end gives its device. A connect ends "connected" only for a
// connect-only run: an upgrade run goes on to the upgrade step.
DeviceOutcome EndOutcome(const ConnectResult& result);
DeviceOutcome EndOutcome(UpgradeOutcome outcome);

} // namespace uprovia
