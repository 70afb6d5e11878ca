// Where the windows keep their records when no report file is named.
#include "report/daily_report.h"
#include "report/report_file.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace uprovia {
namespace {

// The path joins the folder, a reports subfolder and the day in ISO form with a .jsonl ending,
// giving one file per calendar day.
TEST(DailyReport, OneFilePerDayUnderReports) {
    EXPECT_EQ(DailyReportPath(QStringLiteral("/data/Uprovia"), QDate(2026, 3, 7)),
              QStringLiteral("/data/Uprovia/reports/2026-03-07.jsonl"));
}

TEST(DailyReport, TodaysFileLivesInTheApplicationsDataFolder) {
    QStandardPaths::setTestModeEnabled(true); // never the user's own folder
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // TodaysReportPath must agree with the application data folder and the current date.
    EXPECT_EQ(TodaysReportPath(), DailyReportPath(folder, QDate::currentDate()));
    // Test mode is switched off again so that later tests see the normal locations.
    QStandardPaths::setTestModeEnabled(false);
}

TEST(DailyReport, OpeningMakesTheFolderFirst) {
    QTemporaryDir dir;
    const QString path = DailyReportPath(dir.path(), QDate(2026, 3, 7));
    ReportFile report;
    QString problem;
    // The reports subfolder does not yet exist in the fresh temporary folder, so opening must
    // create it.
    ASSERT_TRUE(OpenReportMakingFolder(report, path, &problem)) << problem.toStdString();
    EXPECT_TRUE(report.append("{}"));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Each appended record ends with a newline, so the file holds one JSON object per line.
    EXPECT_EQ(written.readAll(), QByteArray("{}\n"));
}

// A station left running past midnight writes each record to the file of its own day.
TEST(DailyReport, EachRecordGoesToTheFileOfItsDay) {
    QTemporaryDir dir;
    QDate today(2026, 3, 7);
    ReportFile report;
    QString problem;
    // openDaily takes the date from the given function. The lambda reads `today` by reference, so
    // moving `today` below switches the file.
    ASSERT_TRUE(report.openDaily(dir.path(), &problem, [&today] { return today; }))
        << problem.toStdString();
    EXPECT_TRUE(report.append("{\"n\":1}"));
    today = today.addDays(1);
    // Once the date moves on, the append lands in the new day's file and path() follows it. The
    // first day's file keeps only its own record.
    EXPECT_TRUE(report.append("{\"n\":2}", &problem)) << problem.toStdString();
    EXPECT_EQ(report.path(), DailyReportPath(dir.path(), QDate(2026, 3, 8)));
    const auto contents = [&dir](QDate day) {
        QFile file(DailyReportPath(dir.path(), day));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_EQ(contents(QDate(2026, 3, 7)), QByteArray("{\"n\":1}\n"));
    EXPECT_EQ(contents(QDate(2026, 3, 8)), QByteArray("{\"n\":2}\n"));
}

TEST(DailyReport, AFolderThatCannotBeMadeIsAProblem) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("reports")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should go
    blocker.close();
    ReportFile report;
    QString problem;
    // A plain file named reports blocks the folder, so opening fails, fills in the problem and
    // leaves the report closed.
    EXPECT_FALSE(
        OpenReportMakingFolder(report, DailyReportPath(dir.path(), QDate(2026, 3, 7)), &problem));
    EXPECT_FALSE(problem.isEmpty());
    EXPECT_FALSE(report.isOpen());
}

} // namespace
} // namespace uprovia
