// uprovia-cli --trace against the simulated device: the trace holds the bytes the device saw
// and sent, in order; each failure shows in the trace and in the result's detail at the block
// and address where it happened; a trace that cannot be written stops the run before the link.
#include "cli_run.h"
#include "devsim_server.h"
#include "firmware_file.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>

namespace uprovia {
namespace {

using testing::CliRun;
using testing::RunCli;

QString Text(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toString();
}

struct CliTrace : ::testing::Test {
    QTemporaryDir dir;

    QString Firmware(int blocks = 5) {
        const QString path = dir.filePath(QStringLiteral("fw.QLB"));
        EXPECT_TRUE(
            testing::WriteFirmwareFile(path, "QLVXN7    V1", testing::PatternImage(64 * blocks)));
        return path;
    }
    QString TracePath() const { return dir.filePath(QStringLiteral("trace.jsonl")); }

    // Runs a subcommand with --json and --trace over the simulator's pty.
    CliRun Run(const char* subcommand, const devsim::DevsimServer& sim) {
        return RunCli({QString::fromLatin1(subcommand), Firmware(), QStringLiteral("--json"),
                       QStringLiteral("--port"), sim.slavePath(), QStringLiteral("--trace"),
                       TracePath()});
    }

    QList<QJsonObject> TraceLines() const {
        QFile file(TracePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return testing::JsonEvents(file.readAll());
    }

    static QList<QJsonObject> Only(const QList<QJsonObject>& lines, const char* event) {
        QList<QJsonObject> found;
        for (const QJsonObject& line : lines) {
            if (Text(line, "event") == QLatin1String(event)) {
                found << line;
            }
        }
        return found;
    }
};

// Every frame the simulator logged, as "<station's direction> <hex>": what it received the
// station sent ("out"), what it sent the station received ("in").
QStringList SimulatorFrames(const devsim::DevsimServer& sim) {
    QStringList frames;
    for (const devsim::FrameRecord& record : sim.frames()) {
        frames << QStringLiteral("%1 %2").arg(record.received ? QStringLiteral("out")
                                                              : QStringLiteral("in"),
                                              QString::fromLatin1(record.wire.toHex()));
    }
    return frames;
}

// The same from the station's trace: every frame sent, every reply that brought bytes.
QStringList TracedFrames(const QList<QJsonObject>& lines) {
    QStringList frames;
    for (const QJsonObject& line : lines) {
        const QString hex = Text(line, "hex");
        if (line.contains(QStringLiteral("dir")) && !hex.isEmpty()) {
            frames << Text(line, "dir") + u' ' + hex;
        }
    }
    return frames;
}

TEST_F(CliTrace, WholeUpgradeMatchesTheSimulatorsLogFrameForFrame) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    options.faults.wireRate = devsim::WireRate::Line(); // the line's real pace
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());

    const CliRun run = Run("upgrade", sim);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QList<QJsonObject> lines = TraceLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(Text(lines.first(), "program"), QStringLiteral("uprovia-cli"));
    EXPECT_FALSE(Text(lines.first(), "version").isEmpty());

    const QStringList traced = TracedFrames(lines);
    EXPECT_GT(traced.size(), 20);
    EXPECT_EQ(traced, SimulatorFrames(sim));

    // Each line names the link and the line settings in force; the poll went at the loader's.
    const QList<QJsonObject> polls = Only(lines, "send");
    const auto poll = std::find_if(polls.begin(), polls.end(), [](const QJsonObject& line) {
        return Text(line, "op") == QStringLiteral("Poll");
    });
    ASSERT_NE(poll, polls.end());
    EXPECT_EQ(Text(*poll, "link"), sim.slavePath());
    EXPECT_EQ(Text(*poll, "line"), QStringLiteral("115200,E,8,1"));
    EXPECT_EQ(Text(*poll, "recipe"), QStringLiteral("E"));
    EXPECT_EQ(Text(*poll, "text"), QStringLiteral("\\x01A40\\r"));
    // Both steps end in the trace, with their outcome.
    const QList<QJsonObject> ends = Only(lines, "end");
    ASSERT_EQ(ends.size(), 2);
    EXPECT_EQ(Text(ends[0], "outcome"), QStringLiteral("Connected"));
    EXPECT_EQ(Text(ends[1], "outcome"), QStringLiteral("Upgraded"));
}

// Several lines at once write into the one trace: each line names its link, and the frames of
// each link, taken apart, match that device's own log frame for frame.
TEST_F(CliTrace, LinesRunTogetherEachKeepTheirFramesInOrder) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    options.faults.wireRate = devsim::WireRate::Line(); // both lines at their real pace
    devsim::DevsimServer first(options);
    devsim::DevsimServer second(options);
    ASSERT_TRUE(first.startPty());
    ASSERT_TRUE(second.startPty());

    const CliRun run =
        RunCli({QStringLiteral("upgrade"), Firmware(), QStringLiteral("--json"),
                QStringLiteral("--port"), first.slavePath(), QStringLiteral("--port"),
                second.slavePath(), QStringLiteral("--trace"), TracePath()});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QList<QJsonObject> lines = TraceLines();
    for (const devsim::DevsimServer* sim : {&first, &second}) {
        QList<QJsonObject> ofLink;
        for (const QJsonObject& line : lines) {
            if (Text(line, "link") == sim->slavePath()) {
                ofLink << line;
            }
        }
        // Both steps begin by naming the device and its link.
        const QList<QJsonObject> begins = Only(ofLink, "begin");
        ASSERT_EQ(begins.size(), 2) << sim->slavePath().toStdString();
        for (const QJsonObject& begin : begins) {
            EXPECT_EQ(begin.value(QStringLiteral("id")).toInt(-1), 1);
        }
        const QStringList traced = TracedFrames(ofLink);
        EXPECT_GT(traced.size(), 20) << sim->slavePath().toStdString();
        EXPECT_EQ(traced, SimulatorFrames(*sim)) << sim->slavePath().toStdString();
    }
}

// A port that cannot be opened: the detail and the trace's open line give the system's reason.
TEST_F(CliTrace, PortThatCannotBeOpenedSaysWhy) {
    const QString port = dir.filePath(QStringLiteral("no-such-port"));
    const CliRun run =
        RunCli({QStringLiteral("connect"), Firmware(), QStringLiteral("--json"),
                QStringLiteral("--port"), port, QStringLiteral("--trace"), TracePath()});
    EXPECT_EQ(run.exitCode, 4) << run.err.constData();
    const QList<QJsonObject> events = testing::JsonEvents(run.out);
    ASSERT_FALSE(events.isEmpty());
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOENT));
    EXPECT_TRUE(Text(events.last(), "detail").endsWith(QStringLiteral(": ") + reason))
        << Text(events.last(), "detail").toStdString();
    const QList<QJsonObject> opens = Only(TraceLines(), "open");
    ASSERT_FALSE(opens.isEmpty());
    EXPECT_EQ(Text(opens.last(), "error"), reason);
}

struct FailureCase {
    const char* name;
    const char* subcommand;
    std::function<void(devsim::DeviceOptions&)> shape;
    int exit;
    // The result's detail starts with this.
    const char* detail;
    // The exchange line that shows the failure: its stage, block, address and outcome
    // (block -1: a stage without blocks).
    const char* stage;
    int block;
    const char* address;
    const char* outcome;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class CliTraceFailure : public CliTrace, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CliTraceFailure, DetailAndTraceNameTheBlockAndWhatTheLastAttemptGot) {
    const FailureCase& c = GetParam();
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    options.faults.wireRate = devsim::WireRate::Line(); // time-outs count from the frame's end
    c.shape(options);
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());

    const CliRun run = Run(c.subcommand, sim);
    ASSERT_EQ(run.exitCode, c.exit) << run.err.constData();
    const QList<QJsonObject> events = testing::JsonEvents(run.out);
    ASSERT_FALSE(events.isEmpty());
    const QString detail = Text(events.last(), "detail");
    EXPECT_TRUE(detail.startsWith(QLatin1String(c.detail))) << detail.toStdString();

    const QList<QJsonObject> lines = TraceLines();
    const QList<QJsonObject> ends = Only(lines, "end");
    ASSERT_FALSE(ends.isEmpty());
    EXPECT_EQ(Text(ends.last(), "detail"), detail) << "the trace ends on the same detail";

    // The last exchange at the failing place carries the outcome the detail tells.
    const QList<QJsonObject> exchanges = Only(lines, "exchange");
    const auto last = std::find_if(exchanges.rbegin(), exchanges.rend(), [&](const auto& line) {
        return Text(line, "stage") == QLatin1String(c.stage) &&
               line.value(QStringLiteral("block")).toInt(-1) == c.block;
    });
    ASSERT_NE(last, exchanges.rend()) << "no exchange at " << c.stage << " " << c.block;
    EXPECT_EQ(Text(*last, "address"), QLatin1String(c.address));
    EXPECT_EQ(Text(*last, "outcome"), QLatin1String(c.outcome));
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliTraceFailure,
    ::testing::Values(FailureCase{"BlockWriteTimesOut", "upgrade",
                                  [](devsim::DeviceOptions& o) {
                                      o.faults.dropWrite = {{3, 5}};
                                  },
                                  7, "block 3 at 0x00C0, attempt 5: time-out after ", "program", 3,
                                  "00C0", "time-out"},
                      FailureCase{"ReadBackWithBadCheckDigits", "upgrade",
                                  [](devsim::DeviceOptions& o) {
                                      o.faults.badCheck = {{"R", 5}};
                                  },
                                  8, "read of block 0 at 0x0000, attempt 5: bad check digits",
                                  "verify", 0, "0000", "bad-check"},
                      FailureCase{"FlashReadsBackDifferent", "upgrade",
                                  [](devsim::DeviceOptions& o) { o.faults.corrupt = {2}; }, 8,
                                  "block 2 at 0x0080: reads back different at character ", "verify",
                                  2, "0080", "accepted"},
                      FailureCase{"SilentDevice", "connect",
                                  [](devsim::DeviceOptions& o) { o.faults.silent = true; }, 4,
                                  "recipe E step 14 (Poll): no 13-byte reply to \"A\" on ",
                                  "recipe", -1, "", "time-out"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CliTrace, UnwritableTraceIsRefusedBeforeTheLinkOpens) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    for (const QString& path :
         {dir.filePath(QStringLiteral("no-such-folder/trace.jsonl")), dir.path() /* a folder */}) {
        const CliRun run = RunCli({QStringLiteral("upgrade"), Firmware(), QStringLiteral("--port"),
                                   sim.slavePath(), QStringLiteral("--trace"), path});
        EXPECT_EQ(run.exitCode, 2) << path.toStdString();
        EXPECT_TRUE(run.err.contains("trace")) << run.err.constData();
        EXPECT_TRUE(sim.frames().isEmpty()) << "the device heard nothing";
    }
}

TEST_F(CliTrace, TextModePrintsTheDetailUnderTheResult) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    options.faults.corrupt = {1};
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    const CliRun run =
        RunCli({QStringLiteral("upgrade"), Firmware(), QStringLiteral("--port"), sim.slavePath()});
    ASSERT_EQ(run.exitCode, 8);
    const QList<QByteArray> out = run.out.trimmed().split('\n');
    ASSERT_EQ(out.size(), 2) << run.out.constData();
    EXPECT_EQ(out[0], "Verify error!");
    EXPECT_TRUE(out[1].startsWith("  block 1 at 0x0040: reads back different")) << out[1].data();
}

} // namespace
} // namespace uprovia
