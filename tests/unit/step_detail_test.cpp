// What a failing step says about itself, on the simulated device with a virtual clock: the
// connect step names the recipe step, the line and what the last attempt got; the upgrade step
// names the block, its address and the attempt; a tracing link records the same places.
#include "connect/connect_step.h"
#include "firmware_file.h"
#include "recording_view.h"
#include "simulated_bench.h"
#include "trace/trace_file.h"
#include "trace/tracing_link.h"
#include "upgrade/read_back.h"
#include "upgrade/upgrade_step.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace uprovia {
namespace {

using testing::RecordingStore;
using testing::RecordingView;
using testing::SimulatedBench;

// Each test gets its own temporary directory for the firmware file and the trace, plus a recording
// view and store to hand to the steps.
struct DetailFixture : ::testing::Test {
    QTemporaryDir dir;
    RecordingView view;
    RecordingStore store;

    // Writes fw.QLB with the header and a pattern image of imageBytes, then fills the step inputs
    // to match. Every call rewrites the same path. The port ttyQL is the one named in every detail
    // and trace line below.
    StepInputs Inputs(const char* code, const QByteArray& header, int imageBytes) {
        const QString path = dir.filePath(QStringLiteral("fw.QLB"));
        EXPECT_TRUE(testing::WriteFirmwareFile(path, header, testing::PatternImage(imageBytes)));
        StepInputs inputs;
        inputs.filePath = path;
        inputs.headerText = header;
        inputs.deviceTypeCode = QString::fromLatin1(code);
        inputs.settings.ComPortName = QStringLiteral("ttyQL");
        return inputs;
    }
};

// shape alters the simulated device and bench alters its link, both before the step runs; outcome
// and detail are what RunConnectStep must return.
struct ConnectDetailCase {
    const char* name;
    const char* code;
    const char* header;
    std::function<void(devsim::DeviceOptions&)> shape;
    std::function<void(SimulatedBench&)> bench; // how the link misbehaves
    ConnectOutcome outcome;
    const char* detail; // the whole detail, or its start when it ends in "..."
};

void PrintTo(const ConnectDetailCase& c, std::ostream* out) {
    *out << c.name;
}

class ConnectDetail : public DetailFixture,
                      public ::testing::WithParamInterface<ConnectDetailCase> {};

// The connect step runs with a 640-byte image file on the bench's link and virtual clock, and the
// result is checked against the case.
TEST_P(ConnectDetail, NamesTheStepTheLineAndWhatTheLastAttemptGot) {
    const ConnectDetailCase& c = GetParam();
    devsim::DeviceOptions options;
    // The simulated device is always of some kind, even where the station's inputs name none.
    options.kind = QString::fromLatin1(*c.code != '\0' ? c.code : "31");
    c.shape(options);
    SimulatedBench bench(options);
    c.bench(bench);
    const ConnectResult result =
        RunConnectStep(Inputs(c.code, c.header, 640), bench.link, bench.clock, view, store);
    EXPECT_EQ(result.outcome, c.outcome);
    QString want = QString::fromLatin1(c.detail);
    // A trailing "..." is dropped and only the start is compared, which lets WrongIdOnTheBus leave
    // its time-out length unpinned.
    if (want.endsWith(QLatin1String("..."))) {
        want.chop(3);
        EXPECT_TRUE(result.detail.startsWith(want)) << result.detail.toStdString();
    } else {
        EXPECT_EQ(result.detail, want);
    }
}

// These do nothing, for cases that need the device or the link unchanged.
const auto kAsBuilt = [](devsim::DeviceOptions&) {};
const auto kLinkAsBuilt = [](SimulatedBench&) {};

// The model cases show that the device's model is shown padded with spaces to the file header's
// 10-character model, "QLVXW7" as "QLVXW7    ". A note is added when one model extends the other
// or they differ only in spaces. An empty code yields the "no recipe" detail, with the empty kind
// quoted.
INSTANTIATE_TEST_SUITE_P(
    Connect, ConnectDetail,
    ::testing::Values(
        ConnectDetailCase{"SilentDevice", "31", "QLVXN7    V1",
                          [](devsim::DeviceOptions& o) { o.faults.silent = true; }, kLinkAsBuilt,
                          ConnectOutcome::NoConnection,
                          "recipe E step 14 (Poll): no 13-byte reply to \"A\" on ttyQL at "
                          "115200,E,8,1 after 10 attempts; the last: time-out after 302 ms"},
        ConnectDetailCase{"PollAnswersWithBadCheckDigits", "31", "QLVXN7    V1",
                          [](devsim::DeviceOptions& o) {
                              // The expected detail shows that the last of the 10 poll attempts
                              // got bad check digits, not a time-out.
                              o.faults.badCheck = {{"poll", 10}};
                          },
                          kLinkAsBuilt, ConnectOutcome::NoConnection,
                          "recipe E step 14 (Poll): no 13-byte reply to \"A\" on ttyQL at "
                          "115200,E,8,1 after 10 attempts; the last: bad check digits"},
        ConnectDetailCase{"WrongIdOnTheBus", "13", "QL300GA2   V1",
                          [](devsim::DeviceOptions& o) { o.id = 5; }, kLinkAsBuilt,
                          ConnectOutcome::NoConnection,
                          "recipe B step 4 (Poll): no 17-byte reply to \"0001A\" on ttyQL at "
                          "19200,e,8,1 after 10 attempts; the last: time-out after ..."},
        ConnectDetailCase{"PortThatDoesNotOpen", "31", "QLVXN7    V1", kAsBuilt,
                          [](SimulatedBench& b) {
                              // Every open is refused, so the detail names step 13 (Open) and the
                              // line settings, not a reply.
                              b.link.acceptOpen = [](LinkKind, const LinkSettings&) {
                                  return false;
                              };
                          },
                          ConnectOutcome::NoConnection,
                          "recipe E step 13 (Open): cannot open ttyQL at 115200,E,8,1"},
        ConnectDetailCase{"IdentifyWithBadCheckDigits", "13", "QL300GA2   V1",
                          [](devsim::DeviceOptions& o) {
                              // A bad identify reply gives NotIdentified, and the detail names the
                              // request and puts the line in parentheses.
                              o.faults.badCheck = {{"identify", 1}};
                          },
                          kLinkAsBuilt, ConnectOutcome::NotIdentified,
                          "identify request \"0001B\": bad check digits (on ttyQL at 19200,e,8,1)"},
        ConnectDetailCase{"OtherModel", "31", "QLVXN7    V1",
                          [](devsim::DeviceOptions& o) { o.model = "QLVXW7"; }, kLinkAsBuilt,
                          ConnectOutcome::TypeMismatch,
                          "the device reports the model \"QLVXW7    \" where the file's header "
                          "has \"QLVXN7    \""},
        // Models alike to the eye are told apart: one the other with more, or spaces.
        ConnectDetailCase{"ModelLongerThanTheFiles", "31", "QLVXN7    V1",
                          [](devsim::DeviceOptions& o) { o.model = "QLVXN7-C"; }, kLinkAsBuilt,
                          ConnectOutcome::TypeMismatch,
                          "the device reports the model \"QLVXN7-C  \" where the file's header "
                          "has \"QLVXN7    \": the device's model is the file's followed by "
                          "\"-C\""},
        ConnectDetailCase{"ModelShorterThanTheFiles", "31", "QLVXN7    V1",
                          [](devsim::DeviceOptions& o) { o.model = "QLVXN"; }, kLinkAsBuilt,
                          ConnectOutcome::TypeMismatch,
                          "the device reports the model \"QLVXN     \" where the file's header "
                          "has \"QLVXN7    \": the file's model is the device's followed by "
                          "\"7\""},
        ConnectDetailCase{"ModelApartInSpacesOnly", "31", "QLVXN7    V1",
                          [](devsim::DeviceOptions& o) { o.model = "QLVX N7"; }, kLinkAsBuilt,
                          ConnectOutcome::TypeMismatch,
                          "the device reports the model \"QLVX N7   \" where the file's header "
                          "has \"QLVXN7    \": they differ in spaces only"},
        ConnectDetailCase{"NoRecipeForTheKind", "", "QLVXN7    V1", kAsBuilt, kLinkAsBuilt,
                          ConnectOutcome::NoConnection,
                          "no loader-entry recipe for device kind \"\""},
        ConnectDetailCase{"Connected", "31", "QLVXN7    V1", kAsBuilt, kLinkAsBuilt,
                          ConnectOutcome::Connected, ""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// expected and got are the block's hex text and the read-back reply; detail is the exact text
// DescribeReadBack must give.
struct ReadBackCase {
    const char* name;
    const char* expected;
    const char* got;
    const char* detail;
};

void PrintTo(const ReadBackCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadBack : public ::testing::TestWithParam<ReadBackCase> {};

// The base address is 0x0200, and character positions count from 1, two characters per byte.
// Character 21 is byte (21-1)/2 = 10, at 0x020A, and character 3 is byte 1, at 0x0201.
TEST_P(ReadBack, NamesTheFirstDifferenceWithBothTextsAroundIt) {
    const ReadBackCase& c = GetParam();
    EXPECT_EQ(DescribeReadBack(c.expected, c.got, 0x0200).toStdString(), c.detail);
}

// The comparison is case-sensitive, so "0a0B" differs at character 2. A long block shows only a
// window around the first difference, marked "...". A short reply reports counts, not a position.
// \r and \n are shown escaped.
INSTANTIATE_TEST_SUITE_P(
    Verify, ReadBack,
    ::testing::Values(
        ReadBackCase{"FirstCharacter", "00112233", "F0112233",
                     "reads back different at character 1 of 8 (the byte at 0x0200): expected "
                     "\"00112233\", got \"F0112233\""},
        ReadBackCase{"MiddleOfALongBlock", "000102030405060708090A0B0C0D0E0F",
                     "00010203040506070809FF0B0C0D0E0F",
                     "reads back different at character 21 of 32 (the byte at 0x020A): expected "
                     "\"...060708090A0B0C0D0...\", got \"...06070809FF0B0C0D0...\""},
        ReadBackCase{"LowerCaseDigits", "0A0B", "0a0B",
                     "reads back different at character 2 of 4 (the byte at 0x0200): expected "
                     "\"0A0B\", got \"0a0B\""},
        ReadBackCase{"ReplyTooShort", "00112233", "0011",
                     "reply too short: 4 of 8 characters of the block"},
        ReadBackCase{"ControlBytesShownEscaped", "4142", "41\r\n",
                     "reads back different at character 3 of 4 (the byte at 0x0201): expected "
                     "\"4142\", got \"41\\r\\n\""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The upgrade on a tracing link: every line carries the step's time, the link and the place,
// and the file holds each line as soon as it is written.
TEST_F(DetailFixture, TracedUpgradeRecordsEveryAttemptAtItsBlockAndAddress) {
    // The image is 64 × 12 bytes. The expected block 9 at 0x0240 matches 9 × 64 = 576.
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    // The expectations below show that this fault on block 9 makes all five program attempts time
    // out, ending the step ProgramFailed.
    options.faults.dropWrite = {{9, 5}};
    SimulatedBench bench(options);
    TraceFile file;
    const QString tracePath = dir.filePath(QStringLiteral("trace.jsonl"));
    // The opening arguments name the tool and its version; the first trace line must carry that
    // version "9.9".
    ASSERT_TRUE(file.open(tracePath, QStringLiteral("tests"), QStringLiteral("9.9")));
    // The traced link is passed both as the link and as the last argument of each step, so it
    // forwards frames and records where each one belongs.
    TracingLink traced(bench.link, bench.clock, file);
    const StepInputs inputs = Inputs("31", "QLVXN7    V1", 64 * 12);
    // The upgrade needs the image the connect step returns, so a failed connect stops the test
    // here.
    const ConnectResult connected =
        RunConnectStep(inputs, traced, bench.clock, view, store, nullptr, &traced);
    ASSERT_TRUE(connected.image.has_value());
    // The virtual clock's time at the upgrade's start, so the end line's ms can be checked as time
    // since the step began.
    const std::int64_t upgradeBegan = bench.clock.nowMs();
    const UpgradeResult upgraded =
        RunUpgradeStep(inputs, &*connected.image, traced, bench.clock, view, nullptr, &traced);
    EXPECT_EQ(upgraded.outcome, UpgradeOutcome::ProgramFailed);
    EXPECT_TRUE(upgraded.detail.startsWith(QLatin1String("block 9 at 0x0240, attempt 5: time-out")))
        << upgraded.detail.toStdString();

    QFile written(tracePath); // read while the trace is still open: nothing waits in a buffer
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // trimmed drops the final newline, so split yields no empty last line.
    const QList<QByteArray> lines = written.readAll().trimmed().split('\n');
    const QJsonObject first = QJsonDocument::fromJson(lines.first()).object();
    EXPECT_EQ(first.value(QStringLiteral("version")).toString(), QStringLiteral("9.9"));

    QList<int> attempts;
    QJsonObject end;
    // Only upgrade-step lines count. The last end line is kept, and each exchange of block 9 is
    // checked and its attempt number collected.
    for (const QByteArray& text : lines) {
        const QJsonObject line = QJsonDocument::fromJson(text).object();
        if (line.value(QStringLiteral("step")).toString() != QStringLiteral("upgrade")) {
            continue;
        }
        const QString event = line.value(QStringLiteral("event")).toString();
        if (event == QStringLiteral("end")) {
            end = line;
        }
        // toInt(-1) keeps a line without a block from reading as block 0.
        if (event != QStringLiteral("exchange") ||
            line.value(QStringLiteral("block")).toInt(-1) != 9) {
            continue;
        }
        EXPECT_EQ(line.value(QStringLiteral("stage")).toString(), QStringLiteral("program"));
        EXPECT_EQ(line.value(QStringLiteral("address")).toString(), QStringLiteral("0240"));
        EXPECT_EQ(line.value(QStringLiteral("outcome")).toString(), QStringLiteral("time-out"));
        EXPECT_EQ(line.value(QStringLiteral("frame")).toString(), QStringLiteral("SohXor"));
        EXPECT_EQ(line.value(QStringLiteral("link")).toString(), QStringLiteral("ttyQL"));
        EXPECT_EQ(line.value(QStringLiteral("line")).toString(), QStringLiteral("115200,E,8,1"));
        attempts << line.value(QStringLiteral("attempt")).toInt();
    }
    // The attempts must appear once each, in order, as separate trace lines.
    EXPECT_EQ(attempts, QList<int>({1, 2, 3, 4, 5}));
    EXPECT_EQ(end.value(QStringLiteral("outcome")).toString(), QStringLiteral("ProgramFailed"));
    EXPECT_EQ(end.value(QStringLiteral("detail")).toString(), upgraded.detail);
    // toInteger reads the whole 64-bit value, matching the int64 clock difference.
    EXPECT_EQ(end.value(QStringLiteral("ms")).toInteger(), bench.clock.nowMs() - upgradeBegan)
        << "times count from the step's beginning";
}

} // namespace
} // namespace uprovia
