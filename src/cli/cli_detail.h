#pragma once

// The detail of a failing result: what failed and where.
#include "cli_common.h"

#include <QString>

namespace uprovia::cli {

// Adds "detail" to a result event when there is one.
void AddDetail(JsonLine& result, const QString& detail);

// Adds "name" (what the device is on site: a targets file's name=) to an event of a device that
// has one.
void AddName(JsonLine& event, const QString& name);

// Prints the detail on the line under the result text, indented, when there is one.
void PrintDetail(const QString& detail);

} // namespace uprovia::cli
