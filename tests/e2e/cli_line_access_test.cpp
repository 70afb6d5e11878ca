// uprovia-cli's ways of touching a line only when it may: a dry run that looks at every line
// and sends nothing, and the line locks that let one station at a time use a line, across
// processes, and let go of it when a station dies.
#include "cli_fleet_fixture.h"
#include "refusing_port.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>

namespace uprovia {
namespace {

using testing::CliRun;
using testing::JsonEvents;
using testing::RunCli;
using testing::RunningCli;

struct CliLineAccess : CliFleet {
    QString lockDir() const { return dir.filePath(QStringLiteral("locks")); }

    QStringList Tcp(std::uint16_t port) const {
        return {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(port)};
    }
};

struct PlanSeen {
    QString target;
    QJsonValue linkOk;
};

// Two simulators are started: the first is reached by its TCP port and the second by its pty path,
// as `reachable` below shows. The dry run must judge each line without sending a frame to either
// simulator.
TEST_F(CliLineAccess, DryRunLooksAtEveryLineAndSendsNothing) {
    StartDevices("13", 1, true);
    StartDevices("13", 1, false);
    // The port is asserted nonzero before use, and every case that lists it expects its plan event
    // to carry link_ok false.
    const testing::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    // This gives 256 * 2 = 512 image bytes. A dry run only needs a file it will accept; no block
    // of it is sent.
    const QString firmware = Firmware("QL300GA2   V1", 256 * 2);
    // Nothing ever creates this path, so a --port naming it points at no device at all.
    const QString missingPort = dir.filePath(QStringLiteral("no-such-port"));
    const QString report = dir.filePath(QStringLiteral("report.jsonl"));
    const QString failedOut = dir.filePath(QStringLiteral("failed.txt"));
    const QString trace = dir.filePath(QStringLiteral("trace.jsonl"));
    // Every case hands the dry run a report, a failed-targets file, a trace and a lock folder. The
    // loop afterwards checks that none of the three files was written.
    const QStringList outputs = {
        QStringLiteral("--report"), report, QStringLiteral("--failed-out"), failedOut,
        QStringLiteral("--trace"),  trace,  QStringLiteral("--lock-dir"),   lockDir()};
    // Plan events are checked by index, so they must come in the order the links are given. Here
    // that is the TCP line first and the pty line second.
    const QStringList reachable =
        Tcp(sims[0]->port()) + QStringList{QStringLiteral("--port"), sims[1]->slavePath()};

    struct Case {
        const char* name;
        QStringList links;
        int exit;
        std::vector<PlanSeen> plan;
    };
    // The second case keeps the two good lines and adds two bad ones. The dry run still reports
    // all four lines and ends with exit 6, with link_ok false only on the last two.
    const Case cases[] = {
        {"every line there",
         reachable,
         0,
         {{QStringLiteral("tcp=127.0.0.1:%1 id=1").arg(sims[0]->port()), true},
          {QStringLiteral("port=%1 id=1").arg(sims[1]->slavePath()), true}}},
        {"a refused address and a missing port",
         reachable + Tcp(refusing.port()) + QStringList{QStringLiteral("--port"), missingPort},
         6,
         {{QStringLiteral("tcp=127.0.0.1:%1 id=1").arg(sims[0]->port()), true},
          {QStringLiteral("port=%1 id=1").arg(sims[1]->slavePath()), true},
          {QStringLiteral("tcp=127.0.0.1:%1 id=1").arg(refusing.port()), false},
          {QStringLiteral("port=%1 id=1").arg(missingPort), false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run =
            RunCli(QStringList{QStringLiteral("upgrade"), firmware, QStringLiteral("--dry-run"),
                               QStringLiteral("--json")} +
                   outputs + c.links);
        EXPECT_EQ(run.exitCode, c.exit) << run.out.constData() << run.err.constData();
        const QList<QJsonObject> events = JsonEvents(run.out);
        // There is one plan event per line and then one summary event. The second case has four
        // lines, so it must produce exactly 5 events.
        ASSERT_EQ(events.size(), static_cast<qsizetype>(c.plan.size()) + 1) << run.out.constData();
        for (std::size_t index = 0; index < c.plan.size(); ++index) {
            const QJsonObject& event = events[static_cast<qsizetype>(index)];
            EXPECT_EQ(event.value(QStringLiteral("event")).toString(), QStringLiteral("plan"));
            EXPECT_EQ(event.value(QStringLiteral("target")).toString(), c.plan[index].target);
            // Both sides are QJsonValue, so an event that lacks link_ok compares as undefined and
            // fails the check instead of passing as false.
            EXPECT_EQ(event.value(QStringLiteral("link_ok")), c.plan[index].linkOk)
                << event.value(QStringLiteral("detail")).toString().toStdString();
            EXPECT_FALSE(event.value(QStringLiteral("detail")).toString().isEmpty());
        }
        const QJsonObject summary = events.last();
        EXPECT_EQ(summary.value(QStringLiteral("event")).toString(), QStringLiteral("summary"));
        EXPECT_TRUE(summary.value(QStringLiteral("dry_run")).toBool());
        // A dry run counts every planned line as not run. `upgraded` is read with a default of -1
        // so that a missing key fails rather than matching 0.
        EXPECT_EQ(summary.value(QStringLiteral("not_run")).toInt(),
                  static_cast<int>(c.plan.size()));
        EXPECT_EQ(summary.value(QStringLiteral("upgraded")).toInt(-1), 0);
        EXPECT_EQ(summary.value(QStringLiteral("exit")).toInt(-1), c.exit);
        EXPECT_TRUE(NothingHeard());
        // Only the three output files are checked; the lock folder passed with --lock-dir is not.
        for (const QString& output : {report, failedOut, trace}) {
            EXPECT_FALSE(QFile::exists(output)) << output.toStdString() << " was written";
        }
    }
    // After both dry runs, the pty simulator has still not been put into its loader.
    EXPECT_FALSE(sims[1]->inLoader());
}

// What a run would refuse, the dry run refuses the same way, before any line is looked at.
TEST_F(CliLineAccess, DryRunRefusesOutputsARunCouldNotWrite) {
    StartDevices("13", 1, true);
    // The report is to be written inside a folder that does not exist. The run is refused with
    // exit 2, stderr names --report, and the simulator on the TCP line hears nothing.
    const CliRun run = RunCli(QStringList{QStringLiteral("upgrade"), Firmware("QL300GA2   V1", 256),
                                          QStringLiteral("--dry-run"), QStringLiteral("--report"),
                                          dir.filePath(QStringLiteral("missing/report.jsonl"))} +
                              Tcp(sims[0]->port()));
    EXPECT_EQ(run.exitCode, 2) << run.err.constData();
    EXPECT_TRUE(run.err.contains("--report")) << run.err.constData();
    EXPECT_TRUE(NothingHeard());
}

// One station at a time on a line, whatever name each gives the port: the second run, started
// while the first is programming, touches nothing and names the first; a station killed
// halfway lets the line go.
TEST_F(CliLineAccess, ASecondStationLeavesALineInUseAlone) {
    StartDevices("13", 1, false);
    // This image is 256 * 8 = 2048 bytes, four times the dry-run test's, so the first run still
    // has blocks to send while the second one starts.
    const QString firmware = Firmware("QL300GA2   V1", 256 * 8);
    const QString otherName = dir.filePath(QStringLiteral("the-same-port"));
    // This is a second name for the very same pty. The second run uses it, so the lock has to stop
    // it even though its --port text differs from the first run's. symlink returns 0 on success.
    ASSERT_EQ(::symlink(QFile::encodeName(sims[0]->slavePath()).constData(),
                        QFile::encodeName(otherName).constData()),
              0);
    const QStringList lockOption = {QStringLiteral("--lock-dir"), lockDir()};

    RunningCli first(QStringList{QStringLiteral("upgrade"), firmware, QStringLiteral("--json"),
                                 QStringLiteral("--port"), sims[0]->slavePath()} +
                     lockOption);
    // The wait ends once the first run's stdout shows an erase event, which means it already has
    // the line and is working on the device.
    ASSERT_TRUE(first.waitUntil(
        [](const QByteArray& out, const QByteArray&) { return out.contains("\"erase\""); }));
    // Taken here, this count is compared after the first run finishes, to show that the device
    // kept hearing from the first run.
    const int framesBefore = static_cast<int>(sims[0]->frames().size());
    const QString report = dir.filePath(QStringLiteral("second.jsonl"));
    const CliRun second = RunCli(QStringList{QStringLiteral("upgrade"), firmware,
                                             QStringLiteral("--json"), QStringLiteral("--report"),
                                             report, QStringLiteral("--port"), otherName} +
                                 lockOption);
    EXPECT_EQ(second.exitCode, 6) << second.out.constData();
    const QJsonObject result = JsonEvents(second.out).last();
    EXPECT_EQ(result.value(QStringLiteral("text")).toString(), QStringLiteral("Not run"));
    EXPECT_EQ(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("not-run"));
    // The trailing space stops a short process id from matching the start of a longer one:
    // "process 12 " does not match "process 123 ".
    const QString holder = QStringLiteral("process %1 ").arg(first.processId());
    EXPECT_TRUE(result.value(QStringLiteral("detail")).toString().contains(holder))
        << result.value(QStringLiteral("detail")).toString().toStdString();
    // Even a run that never touched the device writes its report, recording step none and outcome
    // not-run.
    QFile record(report);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QByteArray recorded = record.readAll();
    EXPECT_TRUE(recorded.contains("\"step\":\"none\""));
    EXPECT_TRUE(recorded.contains("\"outcome\":\"not-run\"")) << recorded.constData();

    // Several targets, one of them on the held line: never ok, and the summary says why.
    const CliRun several = RunCli(
        QStringList{QStringLiteral("upgrade"), firmware, QStringLiteral("--json"),
                    QStringLiteral("--max-failed"), QStringLiteral("0"), QStringLiteral("--port"),
                    otherName, QStringLiteral("--id"), QStringLiteral("1,2")} +
        lockOption);
    EXPECT_EQ(several.exitCode, 6) << several.out.constData();
    const QJsonObject summary = JsonEvents(several.out).last();
    EXPECT_EQ(summary.value(QStringLiteral("verdict")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(summary.value(QStringLiteral("stopped_by")).toString(), QStringLiteral("line-held"));

    // The first station kept the line to itself: its upgrade ends well.
    const CliRun firstRun = first.finish();
    EXPECT_EQ(firstRun.exitCode, 0) << firstRun.out.constData();
    EXPECT_GT(sims[0]->frames().size(), framesBefore);

    // Killed while it holds the line, a station lets it go with its life.
    RunningCli killed(QStringList{QStringLiteral("upgrade"), firmware, QStringLiteral("--json"),
                                  QStringLiteral("--port"), sims[0]->slavePath()} +
                      lockOption);
    ASSERT_TRUE(killed.waitUntil(
        [](const QByteArray& out, const QByteArray&) { return out.contains("\"erase\""); }));
    // SIGKILL cannot be caught, so none of the CLI's own exit handling runs. Whatever releases the
    // line has to work without it.
    killed.signal(SIGKILL);
    // The next run must only start once the killed process is fully gone.
    ASSERT_TRUE(killed.waitForEnd());
    const CliRun after =
        RunCli(QStringList{QStringLiteral("upgrade"), firmware, QStringLiteral("--json"),
                           QStringLiteral("--port"), otherName} +
               lockOption);
    // The run through the other name now gets the line and finishes with exit 0.
    EXPECT_EQ(after.exitCode, 0) << after.out.constData();
}

} // namespace
} // namespace uprovia
