/*
 * Appends a record to the --report file and, when that fails, tells the operator: AppendRecord
 * returns false after calling SayReportFailed, which always writes a stderr line and with --json
 * also a report-failed event. Callers keep running the step and use the false result to mark the
 * record as lost.
 */
#include "cli_report.h"

#include "cli_common.h"

namespace uprovia::cli {

bool AppendRecord(ReportFile& report, const QByteArray& record, bool json, const QString& target) {
    QString problem;
    if (report.append(record, &problem)) {
        return true;
    }
    SayReportFailed(report.path(), problem, json, target);
    return false;
}

void SayReportFailed(const QString& path, const QString& detail, bool json, const QString& target) {
    // The "target: " prefix appears only when a target is named, as in a fleet run.
    const QString who = target.isEmpty() ? QString() : target + QStringLiteral(": ");
    PrintError(QStringLiteral("%1cannot write the record to the report file \"%2\": %3")
                   .arg(who, path, detail));
    if (!json) {
        return;
    }
    JsonLine line;
    line.add(QLatin1StringView("event"), QStringLiteral("report-failed"));
    if (!target.isEmpty()) {
        line.add(QLatin1StringView("target"), target);
    }
    line.add(QLatin1StringView("path"), path).add(QLatin1StringView("detail"), detail).print();
}

} // namespace uprovia::cli
