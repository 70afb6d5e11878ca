#pragma once

// The targets as an operator lists them in a window: one row per line (a serial port or a TCP
// address) with a list of device IDs and, for a serial port, its line settings. A row becomes
// one target per ID; the same refusals as the command line's apply before anything runs, each
// told at the row it concerns.
#include "firmware/device_catalogue.h"
#include "fleet/fleet_target.h"
#include "fleet/target_list.h"
#include "fleet/target_resolution.h"
#include "fleet/tcp_target.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace uprovia {

struct TargetRow {
    LinkKind kind = LinkKind::Serial;
    QString link;      // the port name, or "ADDRESS[:PORT]"
    QString ids;       // "1,4,10-20"
    QString line;      // serial line settings; not used over TCP
    QString name = {}; // what the devices are on site (a door); every ID of the row has it
    // What a targets file said around the row, kept for its export: the comment and blank lines
    // before it, and the comment at the end of its first line ("   # door A").
    QStringList linesBefore = {};
    QString comment = {};

    friend bool operator==(const TargetRow&, const TargetRow&) = default;
    // The same line, devices and name, whatever the comments.
    bool sameTargets(const TargetRow& other) const {
        return kind == other.kind && link == other.link && ids == other.ids && line == other.line &&
               name == other.name;
    }
};

// The targets of rows, and why a row cannot run (empty where it can).
struct ResolvedRows {
    std::vector<FleetTarget> targets; // row by row, each row's IDs in the order given
    std::vector<std::size_t> rowOf;   // for each target: the row it came from
    std::vector<QString> problems;    // one per row

    bool refused() const;
};

// The targets the rows give as typed, in order ("row N" their origin), and each row's problem
// with its own text: an ID list that does not parse, no port named, line settings that do not
// parse. A row with a problem gives no target.
struct GivenRows {
    std::vector<GivenTarget> targets;
    std::vector<std::size_t> rowOf; // for each target: the row it came from
    std::vector<QString> problems;  // one per row
};
GivenRows GivenTargetsOfRows(const std::vector<TargetRow>& rows);

// Checks the rows as a run's plan checks its targets, for a file of catalogue row `kind`
// (nullptr: no file of a known kind yet; the checks that need the kind wait for it). Besides its
// own text, a row is refused for an address that names no device (host names are looked up by
// `lookUpHost`, FindTcpTarget by default), a TCP row of a serial-only kind, a device named
// twice, and a line the kind cannot share with the row's devices: several IDs on one line of a
// kind whose entry requests name no device, or IDs that agree in the digits the requests carry.
// Each row on a refused line says why.
ResolvedRows ResolveTargetRows(const std::vector<TargetRow>& rows, const CatalogueRow* kind,
                               const std::function<TcpTarget(const QString&)>& lookUpHost = {});

// "1,4,10-20": the IDs as a list ParseIdList reads back, runs of three or more as ranges.
QString FormatIdList(const std::vector<int>& ids);

// The rows as a targets list (one target a line, port= or tcp=, id=, line=, name=), read back by
// ReadTargetList and by uprovia-cli --targets. A row whose IDs do not parse is written as a
// comment, so nothing the operator typed is lost without a trace. Each row's comments stand
// where they stood: its lines before it, its comment at the end of its first target's line;
// `linesAfter` ends the list.
QString TargetListText(const std::vector<TargetRow>& rows, const QStringList& linesAfter = {});

// The rows of a targets list: consecutive lines on the same link with the same line settings
// and name become one row, unless a line has comments of its own (before it or at its end): it
// starts a row that keeps them. `defaultLine` for a serial line that names none.
std::vector<TargetRow> TargetRowsFromList(const std::vector<TargetSpec>& specs,
                                          const QString& defaultLine);

} // namespace uprovia
