#pragma once

#include "cli_step.h"

#include <optional>

namespace uprovia::cli {

// Why a run over several lines cannot go on under the open-file limit (raised to the hard
// limit at the start), said before any device is touched; nullopt when it can.
std::optional<QString> WhyTooFewOpenFiles(const StepSetup& setup);

} // namespace uprovia::cli
