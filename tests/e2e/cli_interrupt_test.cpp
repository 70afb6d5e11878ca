// uprovia-cli interrupted by SIGINT or SIGTERM while its steps run against the simulated
// device: it stops at the step's next pause, reports "Interrupted" with exit code 130 and never
// starts the half-written firmware; the device waits in its loader for the next try.
#include "cli_run.h"
#include "devsim_server.h"
#include "firmware_file.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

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
    QStringList arguments{QStringLiteral("upgrade"), path, QStringLiteral("--port"),
                          sim.slavePath()};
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
                      InterruptCase{"SigintWhileConnecting", SIGINT, true, Connecting, "connect"},
                      InterruptCase{"SigintMidProgramWithoutJson", SIGINT, false, ProgrammingShown,
                                    "upgrade"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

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
