#pragma once

// The devices "connect" and "upgrade" name: each --port and --tcp with each ID of --id, and
// the lines of each --targets FILE, in the order the options were given. The run's plan
// (fleet/run_plan.h) then resolves them as the link takes them.
#include "firmware/device_catalogue.h"
#include "fleet/fleet_runner.h"
#include "fleet/fleet_target.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace uprovia {

// The link options as the command line was given them.
struct TargetOptions {
    bool severalDevices = false; // upgrade: ID lists, several links and a targets file
    QStringList ports;           // each --port, in order
    QStringList hosts;           // each --tcp, in order
    QStringList order;           // every option's name in the order given, repeats included
    QString ids;                 // --id, or its default
    bool idsGiven = false;
    QString line; // --line, or its default (the serial line settings)
    bool lineGiven = false;
    QStringList targetsFiles; // each --targets FILE, in order
};

// A target as given, before host names are looked up and the firmware's kind is known.
struct GivenTarget {
    LinkKind kind = LinkKind::Serial;
    QString link; // the port name, or HOST[:PORT]
    QString line; // serial line settings; TCP: the far line, empty when not named
    int deviceId = 1;
    QString origin; // "FILE:LINE", or empty for the command line
    // A targets file's name= and the comments around the line, as FleetTarget keeps them.
    QString name = {};
    QStringList linesBefore = {};
    QString comment = {};
};

// The targets in the order the options were given across --port, --tcp and --targets. Without
// severalDevices (connect) exactly one device may be named. nullopt with the reason in
// *problem for a usage error.
std::optional<std::vector<GivenTarget>> ReadGivenTargets(const TargetOptions& options,
                                                         QString* problem);

// The target as it would be given again (a rerun): its link as the link took it, its line
// settings, its ID and where it was first given.
GivenTarget AsGiven(const FleetTarget& target);

// The line settings a serial target of the kind runs at: `line`, unless the kind forces its own.
QString KindLine(const CatalogueRow& row, const QString& line);

// A line the kind cannot share with the devices on it, and why.
struct RefusedLine {
    FleetBus bus; // its devices, `ignored` ones included
    QString why;
};

// The lines of `targets` the kind `deviceTypeCode` cannot share, in the order of their first
// target. Targets marked in `ignored` (when given, one flag per target) have no say in it.
std::vector<RefusedLine> FindRefusedLines(const std::vector<FleetTarget>& targets,
                                          const QString& deviceTypeCode,
                                          const std::vector<bool>& ignored = {});

} // namespace uprovia
