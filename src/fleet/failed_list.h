#pragma once

// The devices a run did not upgrade, written as a targets list to run them again (uprovia-cli
// --failed-out, the several-devices window's export): each device's line as a targets file reads
// it back, name included, with what the operator wrote around it kept and its result said on a
// comment line of its own just above it.
//
//     # targets not upgraded by uprovia-cli, 2026-05-04T10:00:00Z
//     # first floor
//     # result: Connect device error! no loader answered
//     port=/dev/ttyUSB0 id=3 line=19200,e,8,1 name="Door 121"   # east stairs
#include "fleet/fleet_target.h"

#include <QString>

#include <vector>

namespace uprovia {

struct FailedTarget {
    FleetTarget target;
    QString result; // what became of it: the text shown and the detail
};

// The whole list under `program`'s heading; a list without devices says that every device was
// upgraded. The comment lines a list written here puts in (its heading, the results) are left
// out of a device's lines before it, so a list read back and written again keeps one of each.
QString FailedListText(const QString& program, const std::vector<FailedTarget>& failed);

} // namespace uprovia
