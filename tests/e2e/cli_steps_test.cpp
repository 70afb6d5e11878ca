// uprovia-cli connect and upgrade, run as a program against the simulated device on a
// pseudo-terminal and on loopback TCP: events, exit codes and what the device ends up with.
#include "cli_run.h"
#include "devsim_server.h"
#include "firmware_file.h"
#include "pseudo_terminal.h"
#include "recovery_case.h"
#include "station/text_table.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace uprovia {
namespace {

using testing::CliRun;
using testing::RunCli;

// The fixture gives each test a temporary folder. `image` holds the bytes of the last firmware
// written, which tests compare with the simulator's flash.
struct CliSteps : ::testing::Test {
    QTemporaryDir dir;
    QByteArray image;

    // A firmware file; by default five 64-byte blocks, the last one partial.
    QString Firmware(const char* header, int imageBytes = 64 * 4 + 9) {
        image = testing::PatternImage(imageBytes);
        // Every call writes the same file name, so a later call replaces the earlier file and also
        // resets `image`.
        const QString path = dir.filePath(QStringLiteral("fw.QLB"));
        // EXPECT is used rather than ASSERT, because gtest's ASSERT macros cannot be used in a
        // function that returns a value. A failed write is recorded and the path is still
        // returned.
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
    static QList<QJsonObject> Events(const CliRun& run) { return testing::JsonEvents(run.out); }

    // When no event of that kind exists, the result is an empty object. Checks on its values then
    // fail instead of crashing.
    static QJsonObject FirstOf(const QList<QJsonObject>& events, const QString& kind) {
        for (const QJsonObject& event : events) {
            if (event.value(QStringLiteral("event")).toString() == kind) {
                return event;
            }
        }
        return {};
    }

    // This scans from the end to find the newest matching event. An empty `bar` accepts any bar,
    // so LastOf(events, "tone") ignores bars entirely.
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
    EXPECT_EQ(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("upgraded"));

    // With the default 265-byte image, both the program bar and the verify bar must end at
    // position 5 of maximum 5.
    for (const char* bar : {"program", "verify"}) {
        const QJsonObject progress = LastOf(events, QStringLiteral("progress"), QLatin1String(bar));
        EXPECT_EQ(progress.value(QStringLiteral("position")).toInt(), 5) << bar;
        EXPECT_EQ(progress.value(QStringLiteral("maximum")).toInt(), 5) << bar;
    }
    // The last device event must carry text that is not just whitespace.
    EXPECT_FALSE(LastOf(events, QStringLiteral("device"))
                     .value(QStringLiteral("text"))
                     .toString()
                     .trimmed()
                     .isEmpty());
    EXPECT_EQ(LastOf(events, QStringLiteral("tone")).value(QStringLiteral("hz")).toInt(), 1000);
    // Only the first image.size() bytes are compared, since the simulator's flash may be longer
    // than the image.
    EXPECT_EQ(sim.flash().left(image.size()), image);
    EXPECT_TRUE(sim.started());
}

// One end-to-end outcome: which device kind and file header are used, how the device is made to
// misbehave, and the exit code, result step, row and loader state expected.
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

// Printing only the name keeps gtest from dumping the raw bytes of a struct that holds a
// std::function.
void PrintTo(const OutcomeCase& c, std::ostream* out) {
    *out << c.name;
}

class CliOutcome : public CliSteps, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(CliOutcome, ExitCodeAndResultFollowTheStepsEnd) {
    const OutcomeCase& c = GetParam();
    devsim::DeviceOptions options;
    options.kind = QString::fromLatin1(c.code);
    // The misbehaviour has to be set before construction, because DevsimServer takes its options
    // when it is built.
    c.shape(options);
    devsim::DevsimServer sim(options);
    // startTcp(0) lets the system pick a free port, which Link later reads back through port().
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
    // Nothing was written to another model: it is sent back to the firmware it had. Any other
    // failure leaves firmware that did not verify unstarted.
    EXPECT_EQ(sim.started(), QLatin1StringView(c.name) == QLatin1StringView("OtherModel"));
}

// The last lambda names each instance after its case, so the names must stay unique and valid as
// gtest test names.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliOutcome,
    ::testing::Values(OutcomeCase{"ConnectOnlyOverTcp", "connect", "13", "QL300GA2   V1", true,
                                  [](devsim::DeviceOptions&) {}, 0, "connect", 14, true},
                      OutcomeCase{"OtherModel", "upgrade", "31", "QLVXN7    V1", false,
                                  // At the line's real speed: the release's run commands
                                  // and their waits cross the wire as on a real port.
                                  [](devsim::DeviceOptions& o) {
                                      // The model reported here differs from the one in the file's
                                      // header "QLVXN7    V1". The upgrade ends at connect with
                                      // exit 5 and the device is left out of its loader.
                                      o.model = "QLVXW7";
                                      o.faults.wireRate = devsim::WireRate::Line();
                                  },
                                  5, "connect", 15, false},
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

// One refused invocation: the file header, the link used, extra options appended after the link,
// and the exit code expected.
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
    // Both a pty and a TCP port are started, so each case can choose either link. frames() covers
    // whatever arrives on both.
    ASSERT_TRUE(sim.startPty());
    ASSERT_TRUE(sim.startTcp(0));
    const QString path = Firmware(c.header);

    const CliRun run =
        RunCli(QStringList{QStringLiteral("upgrade"), path} + Link(sim, c.overTcp) + c.extra);
    EXPECT_EQ(run.exitCode, c.exit) << run.err.constData();
    EXPECT_FALSE(run.err.isEmpty()) << "a refusal says why";
    // However the run is refused, the simulator receives no frame at all.
    EXPECT_TRUE(sim.frames().isEmpty());
}

// Option mistakes end with exit 2: two links, an id out of range, a language not offered, or a
// hash that is not 64 hex digits. Problems with the file itself end with exit 3, such as a model
// in no catalogue row, or 64 zeros that are valid hex but not this file's hash.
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
                                  2},
                      RefusalCase{"FileOfAnotherHash",
                                  "QLVXN7    V1",
                                  false,
                                  {QStringLiteral("--expect-sha256"), QString(64, u'0')},
                                  3},
                      RefusalCase{"HashThatIsNotHex",
                                  "QLVXN7    V1",
                                  false,
                                  {QStringLiteral("--expect-sha256"), QString(64, u'g')},
                                  2},
                      RefusalCase{"HashTooShort",
                                  "QLVXN7    V1",
                                  false,
                                  {QStringLiteral("--expect-sha256"), QStringLiteral("abc")},
                                  2}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// --expect-sha256: the file's hash (in either case) lets the run go on; another hash ends it as
// a file error that names both, before the device hears anything.
TEST_F(CliSteps, ExpectedHashIsComparedBeforeTheDeviceIsTouched) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    const QString path = Firmware("QLVXN7    V1");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // toHex gives lowercase digits. The accepted run below passes them in uppercase, so the
    // comparison must ignore case.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
    const QString other = QString(64, u'a');

    // The run is refused at the file with exit 3 and outcome file-error. The detail must contain
    // both the file's real hash and the 64 'a's given, and nothing is sent.
    const CliRun refused =
        RunCli(QStringList{QStringLiteral("connect"), path, QStringLiteral("--json"),
                           QStringLiteral("--expect-sha256"), other} +
               Link(sim, false));
    EXPECT_EQ(refused.exitCode, 3) << refused.err.constData();
    const QJsonObject result = LastOf(Events(refused), QStringLiteral("result"));
    EXPECT_EQ(result.value(QStringLiteral("exit")).toInt(), 3);
    EXPECT_EQ(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("file-error"));
    const QString detail = result.value(QStringLiteral("detail")).toString();
    EXPECT_TRUE(detail.contains(hash) && detail.contains(other)) << detail.toStdString();
    EXPECT_TRUE(sim.frames().isEmpty());

    // This run has no --json and uses the uppercase hash. A connect that goes ahead and ends with
    // exit 0 shows the hash was accepted.
    const CliRun accepted = RunCli(QStringList{QStringLiteral("connect"), path,
                                               QStringLiteral("--expect-sha256"), hash.toUpper()} +
                                   Link(sim, false));
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err.constData();
}

struct LostRecordCase {
    const char* name;
    bool json;
    bool silent; // the device never answers: the step fails
    int exit;
};

void PrintTo(const LostRecordCase& c, std::ostream* out) {
    *out << c.name;
}

class CliLostRecord : public CliSteps, public ::testing::WithParamInterface<LostRecordCase> {};

// A record that cannot be written (a full disk) does not hold the step back, but is said: on
// stderr naming the file and why, as a report-failed event before the result with --json, and
// as exit 9 where the step would have ended 0. A device's own failure keeps its code.
TEST_P(CliLostRecord, IsSaidAndEndsWithExitNine) {
    // /dev/full can be opened for writing, but every write to it fails with "No space left on
    // device".
    const LostRecordCase& c = GetParam();
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    options.faults.silent = c.silent;
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    QStringList arguments{QStringLiteral("upgrade"), Firmware("QLVXN7    V1"),
                          QStringLiteral("--report"), QStringLiteral("/dev/full")};
    if (c.json) {
        arguments << QStringLiteral("--json");
    }
    const CliRun run = RunCli(arguments + Link(sim, false));
    EXPECT_EQ(run.exitCode, c.exit) << run.out.constData() << run.err.constData();
    // The stderr line naming the file and the error is expected in both text and --json runs.
    EXPECT_TRUE(run.err.contains("report file \"/dev/full\": No space left on device"))
        << run.err.constData();
    if (!c.json) {
        return;
    }
    const QList<QJsonObject> events = Events(run);
    // The report-failed event must come directly before the closing result event, so at least two
    // events are needed.
    ASSERT_GE(events.size(), 2);
    const QJsonObject lost = events[events.size() - 2];
    EXPECT_EQ(lost.value(QStringLiteral("event")).toString(), QStringLiteral("report-failed"));
    EXPECT_EQ(lost.value(QStringLiteral("path")).toString(), QStringLiteral("/dev/full"));
    EXPECT_FALSE(lost.value(QStringLiteral("detail")).toString().isEmpty());
    EXPECT_EQ(events.last().value(QStringLiteral("event")).toString(), QStringLiteral("result"));
    EXPECT_EQ(events.last().value(QStringLiteral("exit")).toInt(), c.exit);
}

// A run that would have ended 0 ends 9 instead, whether or not --json is given. A silent device
// keeps its own exit 4.
INSTANTIATE_TEST_SUITE_P(Cli, CliLostRecord,
                         ::testing::Values(LostRecordCase{"Text", false, false, 9},
                                           LostRecordCase{"Json", true, false, 9},
                                           LostRecordCase{"DeviceFailureKeepsItsCode", true, true,
                                                          4}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Readable output: the status lines on stderr, the final text on stdout, and a progress bar
// only where stderr is a terminal someone watches.
TEST_F(CliSteps, ProgressBarOnlyOnATerminal) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    const QString path = Firmware("QLVXN7    V1");

    // With no terminal given, stderr is a pipe. Stdout is exactly the final text, and stderr shows
    // the status line but no "blocks" counter.
    const CliRun piped = RunCli(QStringList{QStringLiteral("upgrade"), path} + Link(sim, false));
    ASSERT_EQ(piped.exitCode, 0) << piped.err.constData();
    EXPECT_EQ(piped.out, "Upgrade ok.\n");
    EXPECT_TRUE(piped.err.contains("Programming ...")) << piped.err.constData();
    EXPECT_FALSE(piped.err.contains("blocks")) << piped.err.constData();

    testing::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.valid());
    // The second argument hands the run the terminal. Stdout is still captured, since it is
    // compared just below, and the bar shows up on the terminal instead.
    const CliRun watched = RunCli(QStringList{QStringLiteral("upgrade"), path} + Link(sim, false),
                                  terminal.slavePath());
    ASSERT_EQ(watched.exitCode, 0);
    EXPECT_EQ(watched.out, "Upgrade ok.\n");
    const QByteArray shown = terminal.read(500);
    // "verify  [" has two spaces so its bar lines up under "program [". The rate, the time left
    // and the final verify text must also appear.
    for (const char* part :
         {"program [", "verify  [", "5/5 blocks", " B/s", " s left", "Verify ok."}) {
        EXPECT_TRUE(shown.contains(part)) << part << "\n" << shown.constData();
    }
}

struct FileErrorCase {
    const char* name;
    const char* subcommand;
    const char* lang;
    // This index must match the language named by `lang`; TextTable reads row 9 with it.
    int language; // the index of that language in the text table
    // The lambda builds the path to hand the CLI. An empty path means the system cannot make such
    // a file, and the test skips.
    std::function<QString(const QTemporaryDir&)> file;
    const char* detail; // what is wrong with the file, as stderr says it
};

void PrintTo(const FileErrorCase& c, std::ostream* out) {
    *out << c.name;
}

class CliFileError : public CliSteps, public ::testing::WithParamInterface<FileErrorCase> {};

// A refused file ends a --json run with the step's result like any other end; the readable
// form and the message on stderr are the same as without --json.
TEST_P(CliFileError, JsonEndsWithRowNineAndWhatIsWrong) {
    const FileErrorCase& c = GetParam();
    const QString path = c.file(dir);
    if (path.isEmpty()) {
        GTEST_SKIP() << "this system cannot make such a file";
    }
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    // The same options serve both runs, so the only difference between them is --json.
    const QStringList arguments =
        QStringList{QString::fromLatin1(c.subcommand), path, QStringLiteral("--lang"),
                    QString::fromLatin1(c.lang)} +
        Link(sim, false);

    const CliRun json = RunCli(arguments + QStringList{QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 3) << json.err.constData();
    const QList<QJsonObject> events = Events(json);
    // The file is refused before any line is opened, so the single result event is all that stdout
    // holds.
    ASSERT_EQ(events.size(), 1) << json.out.constData();
    const QJsonObject& result = events.first();
    EXPECT_EQ(result.value(QStringLiteral("event")).toString(), QStringLiteral("result"));
    EXPECT_EQ(result.value(QStringLiteral("step")).toString(), QLatin1String(c.subcommand));
    EXPECT_EQ(result.value(QStringLiteral("row")).toInt(), 9);
    EXPECT_EQ(result.value(QStringLiteral("text")).toString(), TextTable(9, c.language));
    EXPECT_EQ(result.value(QStringLiteral("exit")).toInt(), 3);
    EXPECT_EQ(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("file-error"));
    const QString detail = result.value(QStringLiteral("detail")).toString();
    EXPECT_TRUE(detail.contains(QLatin1String(c.detail))) << json.out.constData();
    // The detail is what stderr says about the file.
    EXPECT_TRUE(
        json.err.contains("firmware file \"" + path.toUtf8() + "\": " + detail.toUtf8() + '\n'))
        << json.err.constData();

    const CliRun text = RunCli(arguments);
    EXPECT_EQ(text.exitCode, 3);
    EXPECT_TRUE(text.out.isEmpty()) << text.out.constData();
    // The readable run prints nothing on stdout, and its stderr is byte for byte the --json run's
    // stderr.
    EXPECT_EQ(text.err, json.err);
    EXPECT_TRUE(sim.frames().isEmpty());
}

// This free function is used because the case lambdas cannot reach the fixture's Firmware. It
// always writes fw.QLB in the given folder.
QString WriteFile(const QTemporaryDir& dir, const QByteArray& header, int imageBytes) {
    const QString path = dir.filePath(QStringLiteral("fw.QLB"));
    EXPECT_TRUE(testing::WriteFirmwareFile(path, header, testing::PatternImage(imageBytes)));
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliFileError,
    ::testing::Values(
        FileErrorCase{
            "NoSuchFile", "connect", "en", 0,
            [](const QTemporaryDir& dir) { return dir.filePath(QStringLiteral("no.QLB")); },
            "no such file"},
        FileErrorCase{"Directory", "upgrade", "en", 0,
                      [](const QTemporaryDir& dir) {
                          EXPECT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("d.QLB")));
                          return dir.filePath(QStringLiteral("d.QLB"));
                      },
                      "is a directory"},
        FileErrorCase{"Unreadable", "connect", "en", 0,
                      [](const QTemporaryDir&) {
                          // Opens, but every read fails.
                          const QString path = QStringLiteral("/proc/self/mem");
                          // On a system without /proc this returns empty, and the case skips.
                          return QFile::exists(path) ? path : QString();
                      },
                      "cannot be opened or read"},
        FileErrorCase{"ModelInNoCatalogueRow", "upgrade", "zh-CN", 1,
                      [](const QTemporaryDir& dir) { return WriteFile(dir, "QLVXQ9    V1", 300); },
                      "unknown model: the header text \"QLVXQ9    V1\""},
        FileErrorCase{"HeaderOnly", "connect", "zh-TW", 2,
                      [](const QTemporaryDir& dir) { return WriteFile(dir, "QLVXN7    V1", 0); },
                      "no image bytes after the 16-byte header"},
        FileErrorCase{"WholeBlocksKindUnderOneBlock", "upgrade", "en", 0,
                      [](const QTemporaryDir& dir) { return WriteFile(dir, "QLVX468-3K", 63); },
                      "shorter than one 64-byte block"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct FirstBlockCase {
    const char* name;
    std::function<void(devsim::DeviceOptions&)> shape;
    int exit;
    const char* bar; // the bar whose first block fails
};

void PrintTo(const FirstBlockCase& c, std::ostream* out) {
    *out << c.name;
}

class CliFirstBlockFails : public CliSteps, public ::testing::WithParamInterface<FirstBlockCase> {};

// The maximum is reported when the run sets it, not with the first block that gets through.
TEST_P(CliFirstBlockFails, BarStillShowsItsMaximumAtZero) {
    const FirstBlockCase& c = GetParam();
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    c.shape(options);
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    const QString path = Firmware("QLVXN7    V1");

    const CliRun run = RunCli(
        QStringList{QStringLiteral("upgrade"), path, QStringLiteral("--json")} + Link(sim, false));
    ASSERT_EQ(run.exitCode, c.exit) << run.out.constData() << run.err.constData();
    const QJsonObject progress =
        LastOf(Events(run), QStringLiteral("progress"), QLatin1String(c.bar));
    // The default of -1 makes a missing position key fail rather than read as 0. The maximum of 5
    // comes from the default 265-byte image.
    EXPECT_EQ(progress.value(QStringLiteral("position")).toInt(-1), 0) << run.out.constData();
    EXPECT_EQ(progress.value(QStringLiteral("maximum")).toInt(), 5) << run.out.constData();
}

INSTANTIATE_TEST_SUITE_P(Cli, CliFirstBlockFails,
                         ::testing::Values(FirstBlockCase{"ReadOfBlockZeroUnanswered",
                                                          [](devsim::DeviceOptions& o) {
                                                              o.faults.dropRead = {{0, 5}};
                                                          },
                                                          8, "verify"},
                                           FirstBlockCase{"BlockZeroReadsBackWrong",
                                                          [](devsim::DeviceOptions& o) {
                                                              o.faults.corrupt = {0};
                                                          },
                                                          8, "verify"},
                                           FirstBlockCase{"WriteOfBlockZeroUnanswered",
                                                          [](devsim::DeviceOptions& o) {
                                                              // When the write of block 0 goes unanswered, the
                                                              // program bar is the one left at 0, and the run ends
                                                              // with exit 7 instead of the verify failures' 8.
                                                              o.faults.dropWrite = {{0, 5}};
                                                          },
                                                          7, "program"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CliSteps, TerminalShowsTheVerifyBarAtZeroWhenItsFirstBlockFails) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    options.faults.corrupt = {0};
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    testing::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.valid());

    const CliRun run =
        RunCli(QStringList{QStringLiteral("upgrade"), Firmware("QLVXN7    V1")} + Link(sim, false),
               terminal.slavePath());
    ASSERT_EQ(run.exitCode, 8);
    const QByteArray shown = terminal.read(500);
    // On a terminal, the verify bar is drawn empty at 0/5 before the verify error is shown.
    EXPECT_TRUE(shown.contains("verify  [..............................] 0/5 blocks"))
        << shown.constData();
    EXPECT_TRUE(shown.contains("Verify error!")) << shown.constData();
}

// A device whose line dropped in the middle of programming (the cable pulled, the power cut)
// is still in its loader when it comes back: the next upgrade finds it there and finishes the
// job. The pty comes back as a new one behind the same link path, as a USB adapter would.
using testing::RecoveryCase;

class CliRecovery : public CliSteps, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(CliRecovery, UpgradeCutOffMidProgramIsFinishedByTheNextOne) {
    const RecoveryCase& c = GetParam();
    devsim::DeviceOptions options;
    options.kind = QString::fromLatin1(c.code);
    // The device hangs up after block 1, and the pty runs at the line's real speed. The first
    // upgrade is cut off with exit 7 at row 17.
    options.faults.hangupAfterBlock = 1;
    options.faults.wireRate = devsim::WireRate::Line(); // the pty at its real speed
    devsim::DevsimServer sim(options);
    // On a pty the CLI is pointed at this path in the temporary folder rather than at the slave
    // path, so the same --port still works after the pty is opened anew.
    const QString linkPath = dir.filePath(QStringLiteral("ttyDevice"));
    ASSERT_TRUE(c.overTcp ? sim.startTcp(0) : sim.startPty(linkPath));
    const QStringList link =
        c.overTcp ? Link(sim, true) : QStringList{QStringLiteral("--port"), linkPath};
    // Both runs use identical arguments, so the second upgrade finishes the job without being told
    // anything about the first.
    const QStringList upgrade =
        QStringList{QStringLiteral("upgrade"), Firmware(c.header, c.imageBytes),
                    QStringLiteral("--json")} +
        link;

    const CliRun cut = RunCli(upgrade);
    ASSERT_EQ(cut.exitCode, 7) << cut.out.constData() << cut.err.constData();
    EXPECT_EQ(Events(cut).last().value(QStringLiteral("row")).toInt(), 17);
    EXPECT_TRUE(sim.inLoader());
    EXPECT_FALSE(sim.started());
    if (!c.overTcp) {
        // Over a pty, the second run must not start until the simulator has reopened behind
        // linkPath; the wait gives up after five seconds.
        ASSERT_TRUE(sim.waitForPtyReopen(1, std::chrono::seconds(5)));
    }

    const CliRun again = RunCli(upgrade);
    ASSERT_EQ(again.exitCode, 0) << again.out.constData() << again.err.constData();
    // The finishing run ends like a clean upgrade: row 23, flash matching the image, and the
    // device started.
    EXPECT_EQ(Events(again).last().value(QStringLiteral("row")).toInt(), 23);
    EXPECT_EQ(sim.flash().left(image.size()), image);
    EXPECT_TRUE(sim.started());
}

// The image sizes are whole multiples of 64, 256 or 512 bytes, matched to each case's header as in
// the other tests.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliRecovery,
    ::testing::Values(RecoveryCase{"ReaderOnThePty", "31", "QLVXN7    V1", 64 * 4, false},
                      RecoveryCase{"ControllerOnThePty", "13", "QL300GA2   V1", 256 * 4, false},
                      RecoveryCase{"ControllerOverTcp", "13", "QL300GA2   V1", 256 * 4, true},
                      RecoveryCase{"CrcControllerOverTcp", "10", "QL310GA-G5 V1", 512 * 4, true},
                      RecoveryCase{"ReaderOverTcp", "80", "QLVX468-3D V1", 64 * 4, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct HostCase {
    const char* name;
    const char* target; // --tcp; %1 is the simulator's port
    int exit;
    // The message is null for the one case that succeeds; it is only read when exit is not 0.
    const char* message; // on stderr when refused
};

void PrintTo(const HostCase& c, std::ostream* out) {
    *out << c.name;
}

class CliTcpHost : public CliSteps, public ::testing::WithParamInterface<HostCase> {};

// A name no resolver can hold: four labels of 63 letters make it longer than the 253 characters
// a DNS name may have, so the lookup fails on this machine without a query leaving it.
const std::string kTooLongName = [] {
    const std::string label(63, 'a');
    return label + '.' + label + '.' + label + '.' + label + ".invalid";
}();
// These globals are defined before INSTANTIATE_TEST_SUITE_P below, so they are built first. Their
// c_str() pointers stay valid for the whole run.
const std::string kTooLongTarget = kTooLongName + ":%1";
const std::string kTooLongMessage = "host \"" + kTooLongName + "\" cannot be resolved";

// Only the simulator on 127.0.0.1 is ever reached: "localhost" comes from the hosts file, and
// the other names are refused before any query could leave the machine.
TEST_P(CliTcpHost, NameIsResolvedOrRefusedBeforeAnyDeviceHearsOfIt) {
    const HostCase& c = GetParam();
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("13");
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startTcp(0));
    const QString path = Firmware("QL300GA2   V1");

    QString target = QString::fromLatin1(c.target);
    // The simulator's port replaces "%1". "::1" has no "%1" and passes through unchanged.
    target.replace(QStringLiteral("%1"), QString::number(sim.port()));

    const CliRun run = RunCli({QStringLiteral("upgrade"), path, QStringLiteral("--json"),
                               QStringLiteral("--tcp"), target});
    ASSERT_EQ(run.exitCode, c.exit) << run.out.constData() << run.err.constData();
    if (c.exit == 0) {
        EXPECT_EQ(Events(run).last().value(QStringLiteral("row")).toInt(), 23);
        EXPECT_EQ(sim.flash().left(image.size()), image);
        EXPECT_TRUE(sim.started());
        return;
    }
    EXPECT_TRUE(run.err.contains(c.message)) << run.err.constData();
    // A refused host prints nothing on stdout, even with --json, and the simulator receives no
    // frame.
    EXPECT_TRUE(run.out.isEmpty()) << run.out.constData();
    EXPECT_TRUE(sim.frames().isEmpty());
}

// "localhost" must resolve and upgrade the device. Names that cannot be resolved, names that are
// not host names, IPv6 addresses with or without brackets, and a port with no host all end with
// exit 2.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliTcpHost,
    ::testing::Values(
        HostCase{"Localhost", "localhost:%1", 0, nullptr},
        HostCase{"UnresolvableName", kTooLongTarget.c_str(), 2, kTooLongMessage.c_str()},
        HostCase{"NotAHostName", "no such device:%1", 2, "\"no such device\" is not a host name"},
        HostCase{"Ipv6Loopback", "::1", 2, "\"::1\" is an IPv6 address"},
        HostCase{"BracketedIpv6WithPort", "[::1]:%1", 2, "is an IPv6 address"},
        HostCase{"PortWithoutHost", ":%1", 2, "--tcp needs a host"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Bytes a terminal acts on: C0 controls other than the line end, DEL, and U+0080..U+009F
// (0xC2 0x80..0x9F in UTF-8).
bool HoldsControlBytes(const QByteArray& text) {
    for (qsizetype at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // At the last byte, `next` is 0, so a lone 0xC2 at the end does not count.
        const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0U;
        // Tab (0x09) and ESC (0x1B) count as controls, while '\n' does not. 0xC2 0x9B counts, but
        // 0xC2 0xA0 is printable text.
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F ||
            (byte == 0xC2 && next >= 0x80 && next <= 0x9F)) {
            return true;
        }
    }
    return false;
}

// A device may report any bytes as its model: clear the screen, retitle the window, or the
// single-byte CSI. None of them may reach the operator's terminal as they are.
TEST_F(CliSteps, DeviceTextArrivesWithItsControlCharactersEscaped) {
    // The literal is split so that "1m" is not read as more hex digits of the \x9B escape.
    const QByteArray model("Q\x1B[2J\x9B"
                           "1m\x7F\x07");
    const QString path = Firmware("QLVXN7    V1");
    for (const bool json : {true, false}) {
        SCOPED_TRACE(json ? "--json" : "readable");
        devsim::DeviceOptions options;
        options.kind = QStringLiteral("31");
        options.model = model;
        devsim::DevsimServer sim(options);
        ASSERT_TRUE(sim.startPty());
        // The simulator reports these exact bytes as its model field.
        ASSERT_EQ(sim.modelField(), model);

        QStringList arguments = QStringList{QStringLiteral("connect"), path} + Link(sim, false);
        if (json) {
            arguments << QStringLiteral("--json");
        }
        const CliRun run = RunCli(arguments);
        // This is the same exit 5 the OtherModel case expects, since these bytes are not the model
        // in the file's header.
        EXPECT_EQ(run.exitCode, 5) << run.out.constData() << run.err.constData();
        EXPECT_FALSE(HoldsControlBytes(run.out)) << run.out.toHex(' ').constData();
        EXPECT_FALSE(HoldsControlBytes(run.err)) << run.err.toHex(' ').constData();
        if (json) {
            // Escaped on the line, the device's own bytes once parsed.
            EXPECT_EQ(FirstOf(Events(run), QStringLiteral("device"))
                          .value(QStringLiteral("text"))
                          .toString(),
                      QString::fromLatin1(model));
        } else {
            // In readable form, each control byte is printed as \x and two uppercase hex digits,
            // while "Q", "[2J" and "1m" stay as they are.
            EXPECT_TRUE(run.err.contains("Device: Q\\x1B[2J\\x9B1m\\x7F\\x07\n"))
                << run.err.constData();
        }
    }
}

} // namespace
} // namespace uprovia
