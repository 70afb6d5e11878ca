// uprovia-cli connect and upgrade, run as a program against the simulated device on a
// pseudo-terminal and on loopback TCP: events, exit codes and what the device ends up with.
#include "cli_run.h"
#include "devsim_server.h"
#include "firmware_file.h"
#include "pseudo_terminal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace uprovia {
namespace {

using testing::CliRun;
using testing::RunCli;

struct CliSteps : ::testing::Test {
    QTemporaryDir dir;
    QByteArray image;

    // A firmware file; by default five 64-byte blocks, the last one partial.
    QString Firmware(const char* header, int imageBytes = 64 * 4 + 9) {
        image = testing::PatternImage(imageBytes);
        const QString path = dir.filePath(QStringLiteral("fw.QLB"));
        EXPECT_TRUE(testing::WriteFirmwareFile(path, header, image));
        return path;
    }

    static QStringList Link(const devsim::DevsimServer& sim, bool overTcp) {
        if (overTcp) {
            return {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(sim.port())};
        }
        return {QStringLiteral("--port"), sim.slavePath()};
    }

    // Every stdout line must be one JSON object.
    static QList<QJsonObject> Events(const CliRun& run) {
        QList<QJsonObject> events;
        for (const QByteArray& line : run.out.split('\n')) {
            if (line.isEmpty()) {
                continue;
            }
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            EXPECT_TRUE(error.error == QJsonParseError::NoError && document.isObject())
                << line.constData();
            events.append(document.object());
        }
        return events;
    }

    static QJsonObject LastOf(const QList<QJsonObject>& events, const QString& kind,
                              const QString& bar = {}) {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->value(QStringLiteral("event")).toString() == kind &&
                (bar.isEmpty() || it->value(QStringLiteral("bar")).toString() == bar)) {
                return *it;
            }
        }
        return {};
    }
};

TEST_F(CliSteps, UpgradeOverThePtyReportsEveryEventAndEndsWithItsResult) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    const QString path = Firmware("QLVXN7    V1");

    const CliRun run = RunCli(
        QStringList{QStringLiteral("upgrade"), path, QStringLiteral("--json")} + Link(sim, false));
    ASSERT_EQ(run.exitCode, 0) << run.out.constData() << run.err.constData();
    const QList<QJsonObject> events = Events(run);
    ASSERT_FALSE(events.isEmpty());
    const QJsonObject result = events.last();
    EXPECT_EQ(result.value(QStringLiteral("event")).toString(), QStringLiteral("result"));
    EXPECT_EQ(result.value(QStringLiteral("step")).toString(), QStringLiteral("upgrade"));
    EXPECT_EQ(result.value(QStringLiteral("row")).toInt(), 23);
    EXPECT_EQ(result.value(QStringLiteral("text")).toString(), QStringLiteral("Upgrade ok."));
    EXPECT_EQ(result.value(QStringLiteral("exit")).toInt(-1), 0);

    for (const char* bar : {"program", "verify"}) {
        const QJsonObject progress = LastOf(events, QStringLiteral("progress"), QLatin1String(bar));
        EXPECT_EQ(progress.value(QStringLiteral("position")).toInt(), 5) << bar;
        EXPECT_EQ(progress.value(QStringLiteral("maximum")).toInt(), 5) << bar;
    }
    EXPECT_FALSE(LastOf(events, QStringLiteral("device"))
                     .value(QStringLiteral("text"))
                     .toString()
                     .trimmed()
                     .isEmpty());
    EXPECT_EQ(LastOf(events, QStringLiteral("tone")).value(QStringLiteral("hz")).toInt(), 1000);
    EXPECT_EQ(sim.flash().left(image.size()), image);
    EXPECT_TRUE(sim.started());
}

struct OutcomeCase {
    const char* name;
    const char* subcommand;
    const char* code;
    const char* header;
    bool overTcp;
    std::function<void(devsim::DeviceOptions&)> shape; // how the device misbehaves
    int exit;
    const char* step; // the result event's step
    int row;
    bool inLoader; // where the device is left
};

void PrintTo(const OutcomeCase& c, std::ostream* out) {
    *out << c.name;
}

class CliOutcome : public CliSteps, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(CliOutcome, ExitCodeAndResultFollowTheStepsEnd) {
    const OutcomeCase& c = GetParam();
    devsim::DeviceOptions options;
    options.kind = QString::fromLatin1(c.code);
    c.shape(options);
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(c.overTcp ? sim.startTcp(0) : sim.startPty());
    const QString path = Firmware(c.header);

    const CliRun run =
        RunCli(QStringList{QString::fromLatin1(c.subcommand), path, QStringLiteral("--json")} +
               Link(sim, c.overTcp));
    EXPECT_EQ(run.exitCode, c.exit) << run.out.constData() << run.err.constData();
    const QList<QJsonObject> events = Events(run);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last().value(QStringLiteral("event")).toString(), QStringLiteral("result"));
    EXPECT_EQ(events.last().value(QStringLiteral("step")).toString(), QLatin1String(c.step));
    EXPECT_EQ(events.last().value(QStringLiteral("row")).toInt(), c.row);
    EXPECT_EQ(events.last().value(QStringLiteral("exit")).toInt(-1), c.exit);
    EXPECT_EQ(sim.inLoader(), c.inLoader);
    EXPECT_FALSE(sim.started()) << "firmware that did not verify is never started";
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliOutcome,
    ::testing::Values(OutcomeCase{"ConnectOnlyOverTcp", "connect", "13", "QL300GA2   V1", true,
                                  [](devsim::DeviceOptions&) {}, 0, "connect", 14, true},
                      OutcomeCase{"OtherModel", "upgrade", "31", "QLVXN7    V1", false,
                                  [](devsim::DeviceOptions& o) { o.model = "QLVXW7"; }, 5,
                                  "connect", 15, true},
                      OutcomeCase{"SilentDevice", "upgrade", "31", "QLVXN7    V1", false,
                                  [](devsim::DeviceOptions& o) { o.faults.silent = true; }, 4,
                                  "connect", 13, false},
                      OutcomeCase{"CorruptBlock", "upgrade", "31", "QLVXN7    V1", false,
                                  [](devsim::DeviceOptions& o) { o.faults.corrupt = {2}; }, 8,
                                  "upgrade", 20, true},
                      OutcomeCase{"HangUpMidProgram", "upgrade", "13", "QL300GA2   V1", true,
                                  [](devsim::DeviceOptions& o) { o.faults.hangupAfterBlock = 0; },
                                  7, "upgrade", 17, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct RefusalCase {
    const char* name;
    const char* header;
    bool overTcp;
    QStringList extra;
    int exit;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class CliRefusal : public CliSteps, public ::testing::WithParamInterface<RefusalCase> {};

// Whatever is wrong with the file or the options, the device hears nothing.
TEST_P(CliRefusal, LeavesTheLinkUntouched) {
    const RefusalCase& c = GetParam();
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    ASSERT_TRUE(sim.startTcp(0));
    const QString path = Firmware(c.header);

    const CliRun run =
        RunCli(QStringList{QStringLiteral("upgrade"), path} + Link(sim, c.overTcp) + c.extra);
    EXPECT_EQ(run.exitCode, c.exit) << run.err.constData();
    EXPECT_FALSE(run.err.isEmpty()) << "a refusal says why";
    EXPECT_TRUE(sim.frames().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliRefusal,
    ::testing::Values(RefusalCase{"ModelInNoCatalogueRow", "QLVXQ9    V1", false, {}, 3},
                      RefusalCase{"SerialOnlyKindOverTcp", "QLVXN7    V1", true, {}, 2},
                      RefusalCase{"TwoLinks",
                                  "QLVXN7    V1",
                                  false,
                                  {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1")},
                                  2},
                      RefusalCase{"IdOutOfRange",
                                  "QLVXN7    V1",
                                  false,
                                  {QStringLiteral("--id"), QStringLiteral("10000")},
                                  2},
                      RefusalCase{"UnknownLanguage",
                                  "QLVXN7    V1",
                                  false,
                                  {QStringLiteral("--lang"), QStringLiteral("fr")},
                                  2}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Readable output: the status lines on stderr, the final text on stdout, and a progress bar
// only where stderr is a terminal someone watches.
TEST_F(CliSteps, ProgressBarOnlyOnATerminal) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    const QString path = Firmware("QLVXN7    V1");

    const CliRun piped = RunCli(QStringList{QStringLiteral("upgrade"), path} + Link(sim, false));
    ASSERT_EQ(piped.exitCode, 0) << piped.err.constData();
    EXPECT_EQ(piped.out, "Upgrade ok.\n");
    EXPECT_TRUE(piped.err.contains("Programming ...")) << piped.err.constData();
    EXPECT_FALSE(piped.err.contains("blocks")) << piped.err.constData();

    testing::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.valid());
    const CliRun watched = RunCli(QStringList{QStringLiteral("upgrade"), path} + Link(sim, false),
                                  terminal.slavePath());
    ASSERT_EQ(watched.exitCode, 0);
    EXPECT_EQ(watched.out, "Upgrade ok.\n");
    const QByteArray shown = terminal.read(500);
    for (const char* part :
         {"program [", "verify  [", "5/5 blocks", " B/s", " s left", "Verify ok."}) {
        EXPECT_TRUE(shown.contains(part)) << part << "\n" << shown.constData();
    }
}

} // namespace
} // namespace uprovia
