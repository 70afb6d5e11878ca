/*
 * Builds the day's JSON Lines report path under the application's data folder and opens a report
 * there, making the folder first.
 */
#include "report/daily_report.h"

#include "report/report_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace uprovia {

QString DailyReportPath(const QString& dataFolder, QDate day) {
    return QDir(dataFolder)
        .filePath(
            QStringLiteral("reports/%1.jsonl").arg(day.toString(QStringLiteral("yyyy-MM-dd"))));
}

QString StationDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString TodaysReportPath() {
    const QString folder = StationDataFolder();
    // An empty path, not a relative one, signals that there is no data folder.
    return folder.isEmpty() ? QString() : DailyReportPath(folder, QDate::currentDate());
}

bool OpenReportMakingFolder(ReportFile& report, const QString& path, QString* problem) {
    // mkpath also succeeds when the folder already exists, so only a folder that cannot be made
    // stops the open.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *problem =
            QStringLiteral("cannot make the folder \"%1\"").arg(QFileInfo(path).absolutePath());
        return false;
    }
    return report.open(path, problem);
}

} // namespace uprovia
