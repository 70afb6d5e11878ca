#pragma once

// The link options of "connect" and "upgrade" as the core resolves them into targets.
#include "fleet/target_resolution.h"

#include <QCommandLineParser>

namespace uprovia::cli {

// --port, --tcp, --id, --line and (for several devices) --targets, in the order given.
TargetOptions ReadTargetOptions(const QCommandLineParser& parser, bool severalDevices);

} // namespace uprovia::cli
