#pragma once

// --failed-out: the targets that were not upgraded, written as a targets list for a rerun.
#include "fleet/failed_list.h"

#include <QString>

#include <vector>

namespace uprovia::cli {

// Replaces the file with the list (an empty list leaves a file that says so). Returns false
// when it could not be written: with the reason in *problem when given, else after saying so
// on stderr. The check before a run is this same write, of every target.
bool WriteFailedTargets(const QString& path, const std::vector<FailedTarget>& failed,
                        QString* problem = nullptr);

} // namespace uprovia::cli
