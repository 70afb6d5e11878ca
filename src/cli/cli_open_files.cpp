/*
 * Counts the lines a run opens at once (threads and fibers) and asks whether the open-file limit,
 * raised first by RaiseOpenFileLimit, covers them.
 */
#include "cli_open_files.h"

#include "fleet/fleet_runner.h"
#include "fleet/open_files.h"

namespace uprovia::cli {

std::optional<QString> WhyTooFewOpenFiles(const StepSetup& setup) {
    const LinesAtOnce lines = CountLinesAtOnce(setup.targets, setup.jobs);
    return WhyTooFewFiles(lines.onThreads, lines.onFibers, RaiseOpenFileLimit());
}

} // namespace uprovia::cli
