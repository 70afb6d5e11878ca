#include "cli_open_files.h"

#include "fleet/fleet_runner.h"
#include "fleet/open_files.h"

#include <algorithm>

namespace uprovia::cli {

std::optional<QString> WhyTooFewOpenFiles(const StepSetup& setup) {
    const std::size_t buses = GroupIntoBuses(setup.targets).size();
    const std::size_t atOnce =
        setup.jobs > 0 ? std::min(buses, static_cast<std::size_t>(setup.jobs)) : buses;
    return WhyTooFewFiles(atOnce, RaiseOpenFileLimit());
}

} // namespace uprovia::cli
