#pragma once

// The targets as an operator lists them in a window: one row per line (a serial port or a TCP
// address) with a list of device IDs and, for a serial port, its line settings. A row becomes
// one target per ID; the same refusals as the command line's apply before anything runs, each
// told at the row it concerns.
#include "firmware/device_catalogue.h"
#include "fleet/fleet_target.h"
#include "fleet/target_list.h"

#include <QString>

#include <vector>

namespace uprovia {

struct TargetRow {
    LinkKind kind = LinkKind::Serial;
    QString link; // the port name, or "ADDRESS[:PORT]"
    QString ids;  // "1,4,10-20"
    QString line; // serial line settings; not used over TCP

    friend bool operator==(const TargetRow&, const TargetRow&) = default;
};

// The targets of rows, and why a row cannot run (empty where it can).
struct ResolvedRows {
    std::vector<FleetTarget> targets; // row by row, each row's IDs in the order given
    std::vector<std::size_t> rowOf;   // for each target: the row it came from
    std::vector<QString> problems;    // one per row

    bool refused() const;
};

// Expands the rows for a file of catalogue row `kind` (nullptr: the file names no known kind,
// and every row is refused). A row is refused for an ID list that does not parse, an address
// that is not an IPv4 address with a port from 1 to 65535, a TCP row of a serial-only kind, a
// device named twice, and a line the kind cannot share with the row's devices: several IDs on
// one line of a kind whose entry requests name no device, or IDs that agree in the digits the
// requests carry. Each row on a refused line says why.
ResolvedRows ResolveTargetRows(const std::vector<TargetRow>& rows, const CatalogueRow* kind);

// "1,4,10-20": the IDs as a list ParseIdList reads back, runs of three or more as ranges.
QString FormatIdList(const std::vector<int>& ids);

// The rows as a targets list (one target a line, port= or tcp=, id=, line=), read back by
// ReadTargetList and by uprovia-cli --targets. A row whose IDs do not parse is written as a
// comment, so nothing the operator typed is lost without a trace.
QString TargetListText(const std::vector<TargetRow>& rows);

// The rows of a targets list: consecutive lines on the same link with the same line settings
// become one row; `defaultLine` for a serial line that names none.
std::vector<TargetRow> TargetRowsFromList(const std::vector<TargetSpec>& specs,
                                          const QString& defaultLine);

} // namespace uprovia
