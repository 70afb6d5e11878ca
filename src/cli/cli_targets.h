#pragma once

// The devices "connect" and "upgrade" name: each --port and --tcp with each ID of --id, and
// the lines of --targets FILE, in the order the options were given.
#include "firmware/device_catalogue.h"
#include "fleet/fleet_target.h"

#include <QCommandLineParser>
#include <QString>

#include <optional>
#include <vector>

namespace uprovia::cli {

// A target as given, before host names are looked up and the firmware's kind is known.
struct GivenTarget {
    LinkKind kind = LinkKind::Serial;
    QString link; // the port name, or HOST[:PORT]
    QString line; // serial line settings; TCP: the far line, empty when not named
    int deviceId = 1;
    QString origin; // "FILE:LINE", or empty for the command line
};

// Reads the link options, in the order they were given across --port, --tcp and --targets.
// With severalDevices false (connect) exactly one device may be named.
// nullopt with the reason in *problem for a usage error.
std::optional<std::vector<GivenTarget>> ReadGivenTargets(const QCommandLineParser& parser,
                                                         bool severalDevices, QString* problem);

// Looks up host names and applies what the kind needs on the link (serial only, forced line
// settings); refuses a target given twice and several devices on a line the kind cannot share.
// nullopt with the reason in *problem for a usage error.
std::optional<std::vector<FleetTarget>> ResolveTargets(const std::vector<GivenTarget>& given,
                                                       const CatalogueRow& row, QString* problem);

} // namespace uprovia::cli
