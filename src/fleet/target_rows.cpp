/*
 * Converts between the window's rows and run targets. GivenTargetsOfRows expands each row through
 * GiveRow into one GivenTarget per ID and records each target's row in rowOf. ResolveTargetRows
 * passes those targets to BuildRunPlan and maps each refusal back onto rows, and each row keeps
 * only its first problem. TargetListText writes rows out as a targets list. TargetRowsFromList
 * merges consecutive list lines back into rows, with FormatIdList packing their IDs.
 */
#include "fleet/target_rows.h"

#include "firmware/device_catalogue.h"
#include "fleet/run_plan.h"
#include "fleet/target_resolution.h"
#include "fleet/tcp_target.h"
#include "link/line_settings.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace uprovia {
namespace {

// The targets a row gives as typed, or the problem of the row's own text.
QString GiveRow(const TargetRow& row, std::size_t index, std::vector<GivenTarget>& given) {
    QString problem;
    // The IDs are checked first, so a row with a bad ID list reports that even when its port is
    // missing too.
    const std::optional<std::vector<int>> ids = ParseIdList(row.ids, &problem);
    if (!ids) {
        return QStringLiteral("IDs: ") + problem;
    }
    const QString link = row.link.trimmed();
    // A TCP row's line text is dropped, so its targets carry an empty line.
    const QString line = row.kind == LinkKind::Serial ? row.line.trimmed() : QString();
    if (row.kind == LinkKind::Serial) {
        if (link.isEmpty()) {
            return QStringLiteral("no serial port named");
        }
        if (!ParseLineSettings(line.toLatin1())) {
            return QStringLiteral("\"%1\" are not line settings such as 19200,e,8,1").arg(line);
        }
    }
    bool first = true;
    for (const int id : *ids) {
        // The row's comments go with its first device, as a targets file's with its line's.
        const bool commented = std::exchange(first, false);
        given.push_back({.kind = row.kind,
                         .link = link,
                         .line = line,
                         .deviceId = id,
                         .origin = QStringLiteral("row %1").arg(index + 1),
                         .name = row.name.simplified(),
                         .linesBefore = commented ? row.linesBefore : QStringList(),
                         .comment = commented ? row.comment : QString()});
    }
    return {};
}

// A refusal as the row it concerns says it.
QString RowProblem(const PlanRefusal& refusal, const ResolvedRows& resolved) {
    // Other refusals already carry their own text; only a repeat is reworded to name the earlier
    // row.
    if (refusal.reason != PlanRefusal::Reason::GivenTwice) {
        return refusal.why;
    }
    // front() is the repeated target and back() the one named first. If target 5 repeats target 1,
    // the message names target 1's row.
    const FleetTarget& target = resolved.targets[refusal.targets.front()];
    return QStringLiteral("ID %1 on %2 is given twice (first at row %3)")
        .arg(target.deviceId)
        .arg(LinkName(target))
        .arg(resolved.rowOf[refusal.targets.back()] + 1);
}

} // namespace

bool ResolvedRows::refused() const {
    // Only a non-empty problem counts; a row that can run holds an empty string.
    return std::any_of(problems.cbegin(), problems.cend(),
                       [](const QString& problem) { return !problem.isEmpty(); });
}

GivenRows GivenTargetsOfRows(const std::vector<TargetRow>& rows) {
    GivenRows given;
    given.problems.resize(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        given.problems[row] = GiveRow(rows[row], row, given.targets);
        // rowOf grows to the new target count, filled with this row's index. Rows giving 2 and 3
        // targets make [0,0,1,1,1]; a row with a problem adds nothing.
        given.rowOf.resize(given.targets.size(), row);
    }
    return given;
}

ResolvedRows ResolveTargetRows(const std::vector<TargetRow>& rows, const CatalogueRow* kind,
                               const std::function<TcpTarget(const QString&)>& lookUpHost) {
    const GivenRows given = GivenTargetsOfRows(rows);
    PlanRequest request;
    // With no kind, deviceTypeCode stays empty.
    request.common.deviceTypeCode = kind != nullptr ? QString::fromLatin1(kind->code) : QString();
    request.targets = given.targets;
    request.lookUpHost = lookUpHost;
    request.checkOnly = true;
    const PlanResult checked = BuildRunPlan(request);

    ResolvedRows resolved;
    resolved.targets = checked.targets;
    resolved.rowOf = given.rowOf;
    resolved.problems = given.problems;
    for (const PlanRefusal& refusal : checked.refusals) {
        // A repeat is told at the row that names the device again; a line, at each of its rows.
        const std::vector<std::size_t> told =
            refusal.reason == PlanRefusal::Reason::GivenTwice
                ? std::vector<std::size_t>{refusal.targets.front()}
                : refusal.targets;
        for (const std::size_t target : told) {
            QString& problem = resolved.problems[resolved.rowOf[target]];
            // A row that already has a problem, from its own text or an earlier refusal, keeps
            // that first one.
            if (problem.isEmpty()) {
                problem = RowProblem(refusal, resolved);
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
        // Extends the run only while each next ID is exactly one more. The list is not sorted
        // first, so duplicates stay: [3,3] gives "3,3".
        while (end + 1 < ids.size() && ids[end + 1] == ids[end] + 1) {
            ++end;
        }
        // Three or more IDs in a run become a range and shorter runs are listed: [1,4,10,11,12]
        // gives "1,4,10-12", and [5,6] gives "5,6".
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

QString TargetListText(const std::vector<TargetRow>& rows, const QStringList& linesAfter) {
    QString text;
    for (const TargetRow& row : rows) {
        for (const QString& before : row.linesBefore) {
            text += before + u'\n';
        }
        QString problem;
        const std::optional<std::vector<int>> ids = ParseIdList(row.ids, &problem);
        const QString link = row.kind == LinkKind::Serial
                                 ? QStringLiteral("port=") + row.link.trimmed()
                                 : QStringLiteral("tcp=") + row.link.trimmed();
        if (!ids) {
            // The row is written as a '#' comment that holds the typed IDs and ParseIdList's
            // problem, so reading the list back skips it.
            const QString name = NameWord(row.name);
            text += QStringLiteral("# %1 ids=%2%3 (%4)")
                        .arg(link, row.ids, name.isEmpty() ? QString() : u' ' + name, problem) +
                    row.comment + u'\n';
            continue;
        }
        bool first = true;
        for (const int id : *ids) {
            text += QStringLiteral("%1 id=%2").arg(link).arg(id);
            // line= is written only for serial rows whose settings text is not blank.
            if (row.kind == LinkKind::Serial && !row.line.trimmed().isEmpty()) {
                text += QStringLiteral(" line=") + row.line.trimmed();
            }
            if (const QString name = NameWord(row.name); !name.isEmpty()) {
                text += u' ' + name;
            }
            // The row's end comment goes on its first ID's line only, where reading the list back
            // finds it.
            if (std::exchange(first, false)) {
                text += row.comment;
            }
            text += u'\n';
        }
    }
    for (const QString& after : linesAfter) {
        text += after + u'\n';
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
                      .line = serial ? spec.line.value_or(defaultLine) : QString(),
                      .name = spec.name,
                      .linesBefore = spec.linesBefore,
                      .comment = spec.comment};
        const bool ownComments = !spec.linesBefore.isEmpty() || !spec.comment.isEmpty();
        // Both rows still have empty ids here, so sameTargets compares kind, link, line and name
        // only. A spec with its own comments always starts a new row.
        if (rows.empty() || ownComments || !rows.back().sameTargets(row)) {
            rows.push_back(row);
            ids.emplace_back();
        }
        ids.back().push_back(spec.id.value_or(1));
    }
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // For example, specs with id=3, 4 and 5 on one port become one row with "3-5".
        rows[index].ids = FormatIdList(ids[index]);
    }
    return rows;
}

} // namespace uprovia
