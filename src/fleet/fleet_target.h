#pragma once

// The devices of a fleet run: one target is one device ID behind one serial port or TCP
// address. Targets that share a port or an address share a line: they form a bus.
#include "device_run/device_target.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace uprovia {

// The link and the device ID, and:
struct FleetTarget : DeviceTarget {
    // Where the target was given, for messages: "FILE:LINE", or empty for the command line.
    QString origin;
    // What the device is to the people on site (a door, a room); empty: not named.
    QString name = {};
    // What a targets file said around the target's line, kept for the list of the devices to
    // run again: the comment and blank lines before it and the comment at its end ("  # door").
    QStringList linesBefore = {};
    QString comment = {};
};

// The target as a line of a targets list, without the line settings:
// "port=/dev/ttyUSB0 id=3", "tcp=10.0.0.5:5003 id=1". Also the name events and records carry.
QString TargetName(const FleetTarget& target);
// The whole line a targets list reads back to the same target: serial targets add their
// line settings ("port=/dev/ttyUSB0 id=3 line=19200,e,8,1"), TCP targets the line behind a
// serial device server when one is named, and a named target its name last.
QString TargetLine(const FleetTarget& target);

// A name as the last word of a targets-list line: name="Door 1", quoted so that a '#' stays the
// name's; a name that holds a '"' is written unquoted (the rest of the line), and one that holds
// both has its '"' turned into '\''. Line ends become blanks. Empty for no name.
QString NameWord(const QString& name);

// The line as the operator names it: the port name, or "ADDRESS:PORT".
QString LinkName(const FleetTarget& target);

// What identifies the physical line: the serial device (symbolic links followed) or the TCP
// address and port as the link parses them, however they were spelt. Targets with the same
// key share one line.
QString BusKey(const FleetTarget& target);

// A target that names the line and device ID of an earlier one.
struct RepeatedTarget {
    std::size_t index; // the target
    std::size_t first; // the first target that named them
};

// Every repeated target, in target order.
std::vector<RepeatedTarget> FindRepeatedTargets(const std::vector<FleetTarget>& targets);

// A message for the first target given twice (the same line and device ID), naming where both
// were given; empty when there is none.
QString FindTargetGivenTwice(const std::vector<FleetTarget>& targets);

// "1,4,10-20": IDs and inclusive ranges, 0 to 9999, in the order given. nullopt with the
// reason in *problem for anything else (an ID out of range, a range that runs backwards, an
// empty item).
std::optional<std::vector<int>> ParseIdList(const QString& text, QString* problem);

} // namespace uprovia
