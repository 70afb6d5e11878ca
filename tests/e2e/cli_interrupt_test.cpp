// uprovia-cli interrupted while its steps run against the simulated device (SIGINT, SIGTERM,
// SIGHUP from a terminal that went, or a standard output whose reader has gone): it stops at the
// step's next pause, reports "Interrupted" with exit code 130, writes its record and never
// starts the half-written firmware; the device waits in its loader for the next try.
#include "cli_run.h"
#include "devsim_server.h"
#include "firmware_file.h"
#include "pseudo_terminal.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

namespace uprovia {
namespace {

using testing::CliRun;
using testing::JsonEvents;
using testing::RunCli;
using testing::RunningCli;

constexpr int kBlocks = 32;

struct CliInterruptFixture : ::testing::Test {
    QTemporaryDir dir;
    QByteArray image = testing::PatternImage(64 * kBlocks);

    QString Firmware(const char* header) {
        const QString path = dir.filePath(QStringLiteral("fw.QLB"));
        EXPECT_TRUE(testing::WriteFirmwareFile(path, header, image));
        return path;
    }

    QString reportPath() const { return dir.filePath(QStringLiteral("report.jsonl")); }

    // The report's records: each line one whole JSON object.
    QList<QJsonObject> reportRecords() const {
        QFile report(reportPath());
        if (!report.open(QIODevice::ReadOnly)) {
            return {};
        }
        return JsonEvents(report.readAll());
    }

    static bool HeardRunCommand(const devsim::DevsimServer& sim) {
        for (const devsim::FrameRecord& frame : sim.frames()) {
            if (frame.received && frame.text == "X") {
                return true;
            }
        }
        return false;
    }
};

// What the test waits for before it sends the signal.
using Moment = bool (*)(const QByteArray& out, const QByteArray& err);

bool MidProgram(const QByteArray& out, const QByteArray&) {
    for (const QJsonObject& event : JsonEvents(out)) {
        if (event.value(QStringLiteral("event")).toString() == QStringLiteral("progress") &&
            event.value(QStringLiteral("bar")).toString() == QStringLiteral("program") &&
            event.value(QStringLiteral("maximum")).toInt() > 0 &&
            event.value(QStringLiteral("position")).toInt() >= 1) {
            return true;
        }
    }
    return false;
}

bool Connecting(const QByteArray& out, const QByteArray&) {
    return out.contains(R"("event":"status","row":12)");
}

bool ProgrammingShown(const QByteArray&, const QByteArray& err) {
    return err.contains("Programming ...");
}

struct InterruptCase {
    const char* name;
    int signal;
    bool json;
    Moment moment;
    const char* step; // the result event's step
};

void PrintTo(const InterruptCase& c, std::ostream* out) {
    *out << c.name;
}

class CliInterrupt : public CliInterruptFixture,
                     public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(CliInterrupt, StopsWithoutStartingTheFirmwareAndTheNextUpgradeSucceeds) {
    const InterruptCase& c = GetParam();
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    options.faults.delayMs = 20; // each command takes the device a while: the program phase lasts
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    const QString path = Firmware("QLVXN7    V1");
    QStringList arguments{QStringLiteral("upgrade"),  path,
                          QStringLiteral("--port"),   sim.slavePath(),
                          QStringLiteral("--report"), reportPath()};
    if (c.json) {
        arguments << QStringLiteral("--json");
    }

    RunningCli cli(arguments);
    ASSERT_TRUE(cli.waitUntil(c.moment)) << "the moment to interrupt never came";
    cli.signal(c.signal);
    const CliRun run = cli.finish();

    EXPECT_EQ(run.exitCode, 130) << run.out.constData() << run.err.constData();
    if (c.json) {
        const QList<QJsonObject> events = JsonEvents(run.out);
        ASSERT_FALSE(events.isEmpty());
        const QJsonObject result = events.last();
        EXPECT_EQ(result.value(QStringLiteral("event")).toString(), QStringLiteral("result"));
        EXPECT_EQ(result.value(QStringLiteral("step")).toString(), QLatin1String(c.step));
        EXPECT_TRUE(result.value(QStringLiteral("row")).isNull());
        EXPECT_EQ(result.value(QStringLiteral("text")).toString(), QStringLiteral("Interrupted"));
        EXPECT_EQ(result.value(QStringLiteral("exit")).toInt(-1), 130);
    } else {
        EXPECT_EQ(run.out, "Interrupted\n");
    }
    const QList<QJsonObject> records = reportRecords();
    ASSERT_EQ(records.size(), 1) << "the interrupted run's record";
    EXPECT_EQ(records[0].value(QStringLiteral("step")).toString(), QLatin1String(c.step));
    EXPECT_EQ(records[0].value(QStringLiteral("text")).toString(), QStringLiteral("Interrupted"));
    EXPECT_EQ(records[0].value(QStringLiteral("exit")).toInt(-1), 130);
    EXPECT_FALSE(sim.started());
    EXPECT_FALSE(HeardRunCommand(sim));

    // The port was closed and the device is ready for the next try.
    const CliRun again = RunCli({QStringLiteral("upgrade"), path, QStringLiteral("--port"),
                                 sim.slavePath(), QStringLiteral("--json")});
    ASSERT_EQ(again.exitCode, 0) << again.out.constData() << again.err.constData();
    EXPECT_EQ(sim.flash().left(image.size()), image);
    EXPECT_TRUE(sim.started());
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliInterrupt,
    ::testing::Values(InterruptCase{"SigintMidProgram", SIGINT, true, MidProgram, "upgrade"},
                      InterruptCase{"SigtermMidProgram", SIGTERM, true, MidProgram, "upgrade"},
                      InterruptCase{"SighupMidProgram", SIGHUP, true, MidProgram, "upgrade"},
                      InterruptCase{"SigintWhileConnecting", SIGINT, true, Connecting, "connect"},
                      InterruptCase{"SigintMidProgramWithoutJson", SIGINT, false, ProgrammingShown,
                                    "upgrade"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Runs uprovia-cli with its stdout on a pipe whose reader takes three lines and exits, as in
// `uprovia-cli ... --json | head -n 3`; the exit code is uprovia-cli's own (bash's PIPESTATUS).
CliRun RunIntoShortReader(const QStringList& arguments) {
    QProcess shell;
    shell.start(
        QStringLiteral("bash"),
        QStringList{QStringLiteral("-c"),
                    QStringLiteral(R"("$0" "$@" | head -n 3 >/dev/null; exit "${PIPESTATUS[0]}")"),
                    QStringLiteral(UPROVIA_CLI_PATH)} +
            arguments);
    CliRun run;
    if (!shell.waitForFinished(60000) || shell.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "the pipeline did not finish";
        shell.kill();
        shell.waitForFinished();
        return run;
    }
    run.exitCode = shell.exitCode();
    run.err = shell.readAllStandardError();
    return run;
}

// The reader of --json goes long before the run would end: the run stops as if interrupted
// (exit 130, not killed by SIGPIPE), every device's record is written and no device is told
// to run. One device, and a fleet of two lines.
class CliOutputReaderGoes : public CliInterruptFixture,
                            public ::testing::WithParamInterface<int> {};

TEST_P(CliOutputReaderGoes, StopsAsInterruptedWithEveryRecordWritten) {
    const int lines = GetParam();
    std::vector<std::unique_ptr<devsim::DevsimServer>> sims;
    QStringList arguments{QStringLiteral("upgrade"), Firmware("QLVXN7    V1"),
                          QStringLiteral("--json"), QStringLiteral("--report"), reportPath()};
    for (int line = 0; line < lines; ++line) {
        devsim::DeviceOptions options;
        options.kind = QStringLiteral("31");
        options.faults.delayMs = 20;
        sims.push_back(std::make_unique<devsim::DevsimServer>(options));
        ASSERT_TRUE(sims.back()->startPty());
        arguments << QStringLiteral("--port") << sims.back()->slavePath();
    }

    const CliRun run = RunIntoShortReader(arguments);

    EXPECT_EQ(run.exitCode, 130) << run.err.constData();
    // A line whose device had not started when the reader went has no record; every device
    // that heard a request has one, and the first device always starts (the reader goes after
    // the first events, which may come before any request was sent).
    const auto touched = std::count_if(sims.cbegin(), sims.cend(),
                                       [](const auto& sim) { return !sim->frames().isEmpty(); });
    const QList<QJsonObject> records = reportRecords();
    ASSERT_GE(records.size(), std::max<qsizetype>(touched, 1))
        << "one whole record per device touched";
    ASSERT_LE(records.size(), lines);
    for (const QJsonObject& record : records) {
        EXPECT_EQ(record.value(QStringLiteral("text")).toString(), QStringLiteral("Interrupted"));
        EXPECT_EQ(record.value(QStringLiteral("exit")).toInt(-1), 130);
    }
    for (const auto& sim : sims) {
        EXPECT_FALSE(sim->started());
        EXPECT_FALSE(HeardRunCommand(*sim));
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliOutputReaderGoes, ::testing::Values(1, 2),
                         [](const auto& testCase) {
                             return testCase.param == 1 ? std::string("OneDevice")
                                                        : std::string("TwoLines");
                         });

// Every one of `count` targets shows its program phase under way.
bool AllProgramming(const QByteArray& out, int count) {
    QSet<QString> programming;
    for (const QJsonObject& event : JsonEvents(out)) {
        if (event.value(QStringLiteral("event")).toString() == QStringLiteral("progress") &&
            event.value(QStringLiteral("bar")).toString() == QStringLiteral("program") &&
            event.value(QStringLiteral("position")).toInt() >= 1) {
            programming.insert(event.value(QStringLiteral("target")).toString());
        }
    }
    return programming.size() == count;
}

QList<QJsonObject> EventsNamed(const QByteArray& out, const char* name) {
    QList<QJsonObject> named;
    for (const QJsonObject& event : JsonEvents(out)) {
        if (event.value(QStringLiteral("event")).toString() == QLatin1String(name)) {
            named.append(event);
        }
    }
    return named;
}

// Three devices on three lines, each command taking the device a while: the program phase of
// a 128-block image lasts some seconds.
struct CliFleetStopFixture : CliInterruptFixture {
    std::vector<std::unique_ptr<devsim::DevsimServer>> sims;

    QStringList ThreeLines(const QStringList& more = {}) {
        image = testing::PatternImage(64 * 128);
        QStringList arguments{QStringLiteral("upgrade"), Firmware("QLVXN7    V1"),
                              QStringLiteral("--json"), QStringLiteral("--report"), reportPath()};
        for (int line = 0; line < 3; ++line) {
            devsim::DeviceOptions options;
            options.kind = QStringLiteral("31");
            options.faults.delayMs = 20;
            sims.push_back(std::make_unique<devsim::DevsimServer>(options));
            EXPECT_TRUE(sims.back()->startPty());
            arguments << QStringLiteral("--port") << sims.back()->slavePath();
        }
        return arguments + more;
    }

    QStringList RecordStates() const {
        QStringList states;
        for (const QJsonObject& record : reportRecords()) {
            states << record.value(QStringLiteral("device_state")).toString();
        }
        return states;
    }
};

// The first signal in a run of several devices (Ctrl-C, a service manager's SIGTERM, a dropped
// SSH session's SIGHUP) lets every device whose erasing began finish: all three are upgraded,
// and the "stopping" event said first how many were finishing and about how long.
class CliFirstStop : public CliFleetStopFixture, public ::testing::WithParamInterface<int> {};

TEST_P(CliFirstStop, LetsEveryDeviceProgrammingFinish) {
    RunningCli cli(ThreeLines());
    ASSERT_TRUE(cli.waitUntil([](const QByteArray& out, const QByteArray&) {
        return AllProgramming(out, 3);
    })) << "the moment to interrupt never came";
    cli.signal(GetParam());
    const CliRun run = cli.finish();

    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    const QList<QJsonObject> stopping = EventsNamed(run.out, "stopping");
    ASSERT_EQ(stopping.size(), 1) << run.out.constData();
    EXPECT_EQ(stopping[0].value(QStringLiteral("stop")).toString(), QStringLiteral("finishing"));
    EXPECT_EQ(stopping[0].value(QStringLiteral("finishing")).toInt(), 3);
    EXPECT_GE(stopping[0].value(QStringLiteral("estimate_seconds")).toDouble(-1), 1.0);
    EXPECT_TRUE(run.err.contains("3 device(s) whose erasing began are finishing"))
        << run.err.constData();
    EXPECT_EQ(RecordStates(), QStringList(3, QStringLiteral("running-new")));
    for (const auto& sim : sims) {
        EXPECT_EQ(sim->flash().left(image.size()), image);
        EXPECT_TRUE(sim->started());
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliFirstStop, ::testing::Values(SIGINT, SIGHUP),
                         [](const auto& testCase) {
                             return testCase.param == SIGINT ? std::string("Sigint")
                                                             : std::string("Sighup");
                         });

// One line at a time: the first signal lets the device programming finish and starts no other;
// the devices waiting are not touched and end "Interrupted".
TEST_F(CliFleetStopFixture, FirstSigintWithOneLineAtOnceLeavesTheWaitingUntouched) {
    RunningCli cli(ThreeLines({QStringLiteral("--jobs"), QStringLiteral("1")}));
    ASSERT_TRUE(cli.waitUntil(
        [](const QByteArray& out, const QByteArray&) { return AllProgramming(out, 1); }));
    cli.signal(SIGINT);
    const CliRun run = cli.finish();

    EXPECT_EQ(run.exitCode, 130) << run.err.constData();
    ASSERT_EQ(EventsNamed(run.out, "stopping").size(), 1);
    EXPECT_EQ(EventsNamed(run.out, "stopping")[0].value(QStringLiteral("finishing")).toInt(), 1);
    EXPECT_EQ(RecordStates(),
              QStringList({QStringLiteral("running-new"), QStringLiteral("unreached"),
                           QStringLiteral("unreached")}));
    EXPECT_EQ(sims[0]->flash().left(image.size()), image);
    EXPECT_TRUE(sims[1]->frames().isEmpty());
    EXPECT_TRUE(sims[2]->frames().isEmpty());
    const QList<QJsonObject> records = reportRecords();
    EXPECT_EQ(records[1].value(QStringLiteral("text")).toString(), QStringLiteral("Interrupted"));
}

// A second signal stops the devices that were finishing: it says first how many that leaves
// erased, and each ends "Interrupted", in its loader and erased; none is told to run.
TEST_F(CliFleetStopFixture, SecondSigintStopsThoseFinishingAndSaysHowManyStayErased) {
    RunningCli cli(ThreeLines());
    ASSERT_TRUE(cli.waitUntil(
        [](const QByteArray& out, const QByteArray&) { return AllProgramming(out, 3); }));
    cli.signal(SIGINT);
    ASSERT_TRUE(cli.waitUntil([](const QByteArray& out, const QByteArray&) {
        return !EventsNamed(out, "stopping").isEmpty();
    }));
    cli.signal(SIGINT);
    const CliRun run = cli.finish();

    EXPECT_EQ(run.exitCode, 130) << run.err.constData();
    const QList<QJsonObject> stopping = EventsNamed(run.out, "stopping");
    ASSERT_EQ(stopping.size(), 2) << run.out.constData();
    EXPECT_EQ(stopping[1].value(QStringLiteral("stop")).toString(), QStringLiteral("now"));
    EXPECT_EQ(stopping[1].value(QStringLiteral("erased_left")).toInt(), 3);
    // Said before the ends it brought.
    const QList<QJsonObject> events = JsonEvents(run.out);
    const auto said = std::find(events.cbegin(), events.cend(), stopping[1]);
    const auto firstInterrupted =
        std::find_if(events.cbegin(), events.cend(), [](const QJsonObject& event) {
            return event.value(QStringLiteral("event")).toString() == QStringLiteral("result") &&
                   event.value(QStringLiteral("text")).toString() == QStringLiteral("Interrupted");
        });
    EXPECT_LT(said - events.cbegin(), firstInterrupted - events.cbegin());
    EXPECT_EQ(RecordStates(), QStringList(3, QStringLiteral("in-loader-erased")));
    for (const QJsonObject& record : reportRecords()) {
        EXPECT_EQ(record.value(QStringLiteral("text")).toString(), QStringLiteral("Interrupted"));
    }
    for (const auto& sim : sims) {
        EXPECT_FALSE(sim->started());
        EXPECT_FALSE(HeardRunCommand(*sim));
    }
}

// What a terminal shows once it has taken `bytes`: its lines, with the live board's moves
// applied (ESC [ n F: to the start of the line n up; ESC [ J: clear from there to the end).
QList<QByteArray> TerminalScreen(const QByteArray& bytes) {
    QList<QByteArray> lines{QByteArray()};
    qsizetype row = 0;
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (c == '\x1b' && at + 1 < bytes.size() && bytes[at + 1] == '[') {
            qsizetype end = at + 2;
            while (end < bytes.size() && (bytes[end] < '@' || bytes[end] > '~')) {
                ++end;
            }
            if (end == bytes.size()) {
                break;
            }
            const QByteArray number = bytes.mid(at + 2, end - at - 2);
            const qsizetype count = number.isEmpty() ? 1 : number.toInt();
            if (bytes[end] == 'F') {
                row = std::max<qsizetype>(0, row - count);
            } else if (bytes[end] == 'J') {
                lines[row].clear();
                lines.resize(row + 1);
            }
            at = end;
        } else if (c == '\n') {
            ++row;
            if (row == lines.size()) {
                lines.append(QByteArray());
            }
        } else if (c != '\r') {
            lines[row].append(c);
        }
    }
    return lines;
}

// Ctrl-C while a fleet's live board redraws on the operator's terminal: the notice is printed
// above the board like a device's line, so the board's next redraw neither wipes it nor
// leaves a stale copy of itself behind.
TEST_F(CliInterruptFixture, NoticeStaysAboveTheLiveBoard) {
    testing::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.valid());
    std::vector<std::unique_ptr<devsim::DevsimServer>> sims;
    QStringList arguments{QStringLiteral("upgrade"), Firmware("QLVXN7    V1")};
    for (int line = 0; line < 2; ++line) {
        devsim::DeviceOptions options;
        options.kind = QStringLiteral("31");
        options.faults.delayMs = 20;
        sims.push_back(std::make_unique<devsim::DevsimServer>(options));
        ASSERT_TRUE(sims.back()->startPty());
        arguments << QStringLiteral("--port") << sims.back()->slavePath();
    }
    RunningCli cli(arguments, terminal.slavePath());

    QByteArray shown;
    QElapsedTimer waited;
    waited.start();
    const QRegularExpression programming(QStringLiteral(R"(Programming \.\.\. [1-9])"));
    const auto inProgram = [&] { return programming.match(QString::fromUtf8(shown)).hasMatch(); };
    while (!inProgram() && waited.elapsed() < 60000) {
        shown += terminal.read(1000);
    }
    ASSERT_TRUE(inProgram()) << "the board never showed the program phase";
    cli.signal(SIGINT);
    // What the run prints from here on is a few lines: the terminal holds them until read.
    const CliRun run = cli.finish();
    shown += terminal.read(100);

    // A device programming finishes; one still connecting would be sent back (exit 130).
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 130) << run.exitCode;
    const QList<QByteArray> screen = TerminalScreen(shown);
    const QByteArray notice = "uprovia-cli: interrupted: starting no further device;";
    EXPECT_EQ(std::count_if(screen.cbegin(), screen.cend(),
                            [&](const QByteArray& line) { return line.startsWith(notice); }),
              1)
        << shown.constData();
    for (const QByteArray& line : screen) {
        EXPECT_FALSE(line.contains("Programming ..."))
            << "a stale board line: " << line.constData();
    }
}

// A second SIGINT does not wait for the step's next pause. The device leaves the first program
// command unanswered twice, so right after the first retry is counted the station waits out a
// whole TCP reply time (1.2 s); both signals come inside it, and the program ends before the
// step could print its result.
// A first interrupt ends the step at once wherever a stop can still end it; past the first run
// command it cannot (the device is starting), and the step waits out that command's exchange.
// There a second interrupt quits at once, without the result.
TEST_F(CliInterruptFixture, SecondSigintQuitsAtOnce) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("13");
    options.faults.late.insert("run", {1, 2000}); // the exchange waits its whole 1200 ms
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startTcp(0));
    RunningCli cli({QStringLiteral("upgrade"), Firmware("QL300GA2   V1"), QStringLiteral("--tcp"),
                    QStringLiteral("127.0.0.1:%1").arg(sim.port()), QStringLiteral("--json")});

    ASSERT_TRUE(cli.waitUntil([](const QByteArray& out, const QByteArray&) {
        return out.contains(R"("event":"status","row":22)");
    }));
    // The run command leaves 100 ms after "Upgrading ..."; its exchange then waits 1200 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cli.signal(SIGINT);
    ASSERT_TRUE(cli.waitUntil([](const QByteArray&, const QByteArray& err) {
        return err.contains("interrupted");
    })) << "the first interrupt was not taken";
    cli.signal(SIGINT);
    const CliRun run = cli.finish();

    EXPECT_EQ(run.exitCode, 130);
    EXPECT_FALSE(run.out.contains(R"("event":"result")")) << run.out.constData();
    EXPECT_TRUE(sim.started()) << "the first interrupt came past the point of no return";
}

} // namespace
} // namespace uprovia
