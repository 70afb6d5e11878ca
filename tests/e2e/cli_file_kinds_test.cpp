// Paths that name no regular file, and a report another user holds locked: a run refuses what
// would hold it or swallow its records before any device is touched, and a report it cannot lock
// in time costs the records, said and counted, never the run or its summary.
#include "cli_fleet_fixture.h"
#include "local_users.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <sys/stat.h>

namespace uprovia {
namespace {

using testing::CliRun;
using testing::JsonEvents;
using testing::RunAs;
using testing::RunAsResult;
using testing::RunningCli;

struct CliFileKinds : CliFleet {
    QStringList Tcp() const {
        return {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(sims[0]->port())};
    }
};

TEST_F(CliFileKinds, APathThatIsNotARegularFileIsRefusedBeforeAnyDevice) {
    StartDevices("13", 1, true);
    const QString firmware = Firmware("QL300GA2   V1", 256 * 2);
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString upgrade = QStringLiteral("upgrade");
    struct Case {
        const char* name;
        QStringList arguments;
        int exit;
        const char* said;
    };
    const Case cases[] = {
        // Opened to write, a FIFO nobody reads holds the run; /dev/zero is a device.
        {"the report a FIFO", {upgrade, firmware, QStringLiteral("--report"), fifo}, 2, "a FIFO"},
        {"the report /dev/zero",
         {upgrade, firmware, QStringLiteral("--report"), QStringLiteral("/dev/zero")},
         2,
         "a device"},
        {"the report /dev/zero, read for skips",
         {upgrade, firmware, QStringLiteral("--skip-upgraded"), QStringLiteral("--report"),
          QStringLiteral("/dev/zero")},
         2,
         "a device"},
        {"the trace a FIFO", {upgrade, firmware, QStringLiteral("--trace"), fifo}, 2, "a FIFO"},
        {"the failed-targets list a FIFO",
         {upgrade, firmware, QStringLiteral("--failed-out"), fifo},
         2,
         "a FIFO"},
        // Opened to read, a FIFO nobody writes holds the run; /dev/zero never ends.
        {"the targets a FIFO", {upgrade, firmware, QStringLiteral("--targets"), fifo}, 2, "a FIFO"},
        {"the firmware a FIFO", {upgrade, fifo}, 3, "a FIFO"},
        {"the firmware /dev/zero", {upgrade, QStringLiteral("/dev/zero")}, 3, "a device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunAsResult run =
            RunAs(QStringLiteral("root"), QStringLiteral(UPROVIA_CLI_PATH), c.arguments + Tcp());
        ASSERT_NE(run.exitCode, -1) << "it did not end by itself";
        EXPECT_EQ(run.exitCode, c.exit) << run.out.constData() << run.err.constData();
        EXPECT_TRUE(run.err.contains(c.said)) << run.err.constData();
        EXPECT_TRUE(NothingHeard());
    }
}

// Another user holds a shared lock on the report, which needs read access only. Each device's
// record waits a bounded time, then is counted lost and said; the run ends with its summary,
// and a SIGINT while it waits on the report stops nothing more than the run, never the program
// before its summary.
TEST_F(CliFileKinds, AReportHeldLockedByAnotherUserCostsTheRecordsNotTheRun) {
    QString why;
    const bool otherUser =
        testing::LocalUser(QStringLiteral("uprovia-t-mallory"), &why).has_value();
    if (!otherUser) {
        std::printf("the lock is held by this user: %s\n", why.toLocal8Bit().constData());
    }
    StartDevices("13", 2, true);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString firmware = Firmware("QL300GA2   V1", 256 * 2);
    const QString report = dir.filePath(QStringLiteral("report.jsonl"));
    {
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(report).constData(), 0644), 0);
    QProcess holder;
    const QStringList hold = {QStringLiteral("-s"), report, QStringLiteral("sleep"),
                              QStringLiteral("120")};
    if (otherUser) {
        holder.start(QStringLiteral("setpriv"),
                     QStringList{QStringLiteral("--reuid=uprovia-t-mallory"),
                                 QStringLiteral("--regid=uprovia-t-mallory"),
                                 QStringLiteral("--init-groups"), QStringLiteral("flock")} +
                         hold);
    } else {
        holder.start(QStringLiteral("flock"), hold);
    }
    ASSERT_TRUE(holder.waitForStarted());
    QThread::msleep(300); // the lock is taken

    RunningCli run(QStringList{
        QStringLiteral("upgrade"), firmware, QStringLiteral("--json"), QStringLiteral("--report"),
        report, QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(sims[0]->port()),
        QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(sims[1]->port())});
    // Both devices upgraded: the run now waits on the report for their records.
    QDeadlineTimer limit(30000);
    while (!(sims[0]->started() && sims[1]->started()) && !limit.hasExpired()) {
        QThread::msleep(50);
    }
    ASSERT_TRUE(sims[0]->started() && sims[1]->started());
    QThread::msleep(500);
    run.signal(SIGINT);
    const CliRun ended = run.finish(60000);
    holder.kill();
    holder.waitForFinished();
    const QList<QJsonObject> events = JsonEvents(ended.out);
    ASSERT_FALSE(events.isEmpty()) << ended.err.constData();
    const QJsonObject summary = events.last();
    EXPECT_EQ(summary.value(QStringLiteral("event")).toString(), QStringLiteral("summary"))
        << ended.out.constData();
    EXPECT_EQ(summary.value(QStringLiteral("records_lost")).toInt(), 2);
    EXPECT_EQ(summary.value(QStringLiteral("upgraded")).toInt(), 2);
    EXPECT_EQ(ended.exitCode, 9) << "every device upgraded, the records lost";
    int said = 0;
    for (const QJsonObject& event : events) {
        said += event.value(QStringLiteral("event")).toString() == QStringLiteral("report-failed");
    }
    // Each device's two records, the one before its first erase and the one of its end, are said.
    EXPECT_EQ(said, 4) << ended.out.constData();
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().isEmpty());
}

} // namespace
} // namespace uprovia
