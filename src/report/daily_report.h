#pragma once

// Where the windows keep their records when the operator names no report file: one JSON Lines
// file per day under the user's data folder, so every device they touch leaves a record.
#include <QDate>
#include <QString>

namespace uprovia {

// "<dataFolder>/reports/YYYY-MM-DD.jsonl" for the day.
QString DailyReportPath(const QString& dataFolder, QDate day);

// The application's data folder (QStandardPaths::AppDataLocation); empty when the system names
// none.
QString StationDataFolder();

// The path for today (local time) in the application's data folder; empty when the system
// names none.
QString TodaysReportPath();

class ReportFile;

// Opens `path` for appending, making its folder first. False with the reason in *problem.
bool OpenReportMakingFolder(ReportFile& report, const QString& path, QString* problem);

} // namespace uprovia
