#include "fleet/target_rows.h"

#include "firmware/device_catalogue.h"
#include "fleet/target_resolution.h"
#include "fleet/tcp_target.h"
#include "link/line_settings.h"
#include "link/net_address.h"

#include <QStringList>

#include <algorithm>

namespace uprovia {
namespace {

struct Address {
    QString ip;
    QString port;
    QString problem;
};

// "ADDRESS[:PORT]": the address as the TCP link reads it, the port a decimal number.
Address ReadAddress(const QString& text) {
    const QString trimmed = text.trimmed();
    const HostAndPort split = SplitHostAndPort(trimmed);
    Address address;
    address.ip = split.host;
    address.port = split.port;
    bool ok = false;
    const int port = address.port.toInt(&ok);
    const bool digitsOnly = std::all_of(address.port.cbegin(), address.port.cend(),
                                        [](QChar c) { return c.isDigit(); });
    if (address.ip.isEmpty() || ParseInetAddr(address.ip.toLatin1()) == kInetNone) {
        address.problem =
            QStringLiteral("\"%1\" is not an IPv4 address such as 10.0.0.5:5003").arg(trimmed);
    } else if (!ok || !digitsOnly || port < 1 || port > 65535) {
        address.problem =
            QStringLiteral("the TCP port \"%1\" is not a number from 1 to 65535").arg(address.port);
    }
    return address;
}

// The problem of a row alone, before it meets the other rows; fills `targets`.
QString ExpandRow(const TargetRow& row, const CatalogueRow& kind,
                  std::vector<FleetTarget>& targets) {
    QString problem;
    const std::optional<std::vector<int>> ids = ParseIdList(row.ids, &problem);
    if (!ids) {
        return QStringLiteral("IDs: ") + problem;
    }
    FleetTarget target;
    target.kind = row.kind;
    if (row.kind == LinkKind::Serial) {
        if (row.link.trimmed().isEmpty()) {
            return QStringLiteral("no serial port named");
        }
        target.settings.ComPortName = row.link.trimmed();
        target.settings.ComBaudRate = KindLine(kind, row.line.trimmed());
        if (!ParseLineSettings(target.settings.ComBaudRate.toLatin1())) {
            return QStringLiteral("\"%1\" are not line settings such as 19200,e,8,1")
                .arg(target.settings.ComBaudRate);
        }
    } else {
        if (kind.serialOnly) {
            return QStringLiteral("the %1 is reached over a serial port only")
                .arg(QString::fromLatin1(kind.model));
        }
        const Address address = ReadAddress(row.link);
        if (!address.problem.isEmpty()) {
            return address.problem;
        }
        target.settings.NetIP = address.ip;
        target.settings.NetPort = address.port;
    }
    for (const int id : *ids) {
        target.deviceId = id;
        targets.push_back(target);
    }
    return {};
}

} // namespace

bool ResolvedRows::refused() const {
    return std::any_of(problems.cbegin(), problems.cend(),
                       [](const QString& problem) { return !problem.isEmpty(); });
}

ResolvedRows ResolveTargetRows(const std::vector<TargetRow>& rows, const CatalogueRow* kind) {
    ResolvedRows resolved;
    resolved.problems.resize(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (kind == nullptr) {
            resolved.problems[row] = QStringLiteral("the firmware file names no known device kind");
            continue;
        }
        std::vector<FleetTarget> targets;
        resolved.problems[row] = ExpandRow(rows[row], *kind, targets);
        for (FleetTarget& target : targets) {
            target.origin = QStringLiteral("row %1").arg(row + 1);
            resolved.targets.push_back(std::move(target));
            resolved.rowOf.push_back(row);
        }
    }

    // A device named twice: the row that names it again says so.
    std::vector<bool> repeated(resolved.targets.size()); // said once; no line refusal too
    for (const RepeatedTarget& again : FindRepeatedTargets(resolved.targets)) {
        repeated[again.index] = true;
        const FleetTarget& target = resolved.targets[again.index];
        if (QString& problem = resolved.problems[resolved.rowOf[again.index]]; problem.isEmpty()) {
            problem = QStringLiteral("ID %1 on %2 is given twice (first at row %3)")
                          .arg(target.deviceId)
                          .arg(LinkName(target))
                          .arg(resolved.rowOf[again.first] + 1);
        }
    }

    // A line the kind cannot share: every row with a device on it says why.
    if (kind != nullptr) {
        for (const RefusedLine& line :
             FindRefusedLines(resolved.targets, QString::fromLatin1(kind->code), repeated)) {
            for (const std::size_t index : line.bus.targets) {
                QString& problem = resolved.problems[resolved.rowOf[index]];
                if (problem.isEmpty()) {
                    problem = line.why;
                }
            }
        }
    }
    return resolved;
}

QString FormatIdList(const std::vector<int>& ids) {
    QStringList items;
    std::size_t at = 0;
    while (at < ids.size()) {
        std::size_t end = at;
        while (end + 1 < ids.size() && ids[end + 1] == ids[end] + 1) {
            ++end;
        }
        if (end - at >= 2) {
            items.append(QStringLiteral("%1-%2").arg(ids[at]).arg(ids[end]));
        } else {
            for (std::size_t one = at; one <= end; ++one) {
                items.append(QString::number(ids[one]));
            }
        }
        at = end + 1;
    }
    return items.join(u',');
}

QString TargetListText(const std::vector<TargetRow>& rows) {
    QString text;
    for (const TargetRow& row : rows) {
        QString problem;
        const std::optional<std::vector<int>> ids = ParseIdList(row.ids, &problem);
        const QString link = row.kind == LinkKind::Serial
                                 ? QStringLiteral("port=") + row.link.trimmed()
                                 : QStringLiteral("tcp=") + row.link.trimmed();
        if (!ids) {
            text += QStringLiteral("# %1 ids=%2 (%3)\n").arg(link, row.ids, problem);
            continue;
        }
        for (const int id : *ids) {
            text += QStringLiteral("%1 id=%2").arg(link).arg(id);
            if (row.kind == LinkKind::Serial && !row.line.trimmed().isEmpty()) {
                text += QStringLiteral(" line=") + row.line.trimmed();
            }
            text += u'\n';
        }
    }
    return text;
}

std::vector<TargetRow> TargetRowsFromList(const std::vector<TargetSpec>& specs,
                                          const QString& defaultLine) {
    std::vector<TargetRow> rows;
    std::vector<std::vector<int>> ids;
    for (const TargetSpec& spec : specs) {
        const bool serial = !spec.port.isEmpty();
        TargetRow row{.kind = serial ? LinkKind::Serial : LinkKind::Tcp,
                      .link = serial ? spec.port : spec.tcp,
                      .ids = {},
                      .line = serial ? spec.line.value_or(defaultLine) : QString()};
        if (rows.empty() || rows.back() != row) {
            rows.push_back(row);
            ids.emplace_back();
        }
        ids.back().push_back(spec.id.value_or(1));
    }
    for (std::size_t index = 0; index < rows.size(); ++index) {
        rows[index].ids = FormatIdList(ids[index]);
    }
    return rows;
}

} // namespace uprovia
