// Loader entry, identification and the outcomes of the connect step, on a scripted link and
// a virtual clock.
#include "connect/connect_step.h"
#include "connect/enter_loader.h"
#include "firmware/firmware_snapshot.h"
#include "firmware_file.h"
#include "link/check_digits.h"
#include "link/exchanger.h"
#include "recording_view.h"
#include "scripted_link.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace uprovia {
namespace {

using testing::RecordingStore;
using testing::RecordingView;
using testing::ScriptedLink;
using testing::VirtualClock;

// Builds a frame with an XOR check: the check covers the start byte as well as the body. Its hex
// digits and a CR follow, so Answer takes 4 off the wanted length to size the body.
QByteArray XorFrame(char start, const QByteArray& body) {
    QByteArray frame = start + body;
    return frame + ByteToHex(XorChecksum(frame)) + ctl::CR;
}

// Builds a CRC-checked reply. ETX and EOT enclose the body, and the CRC is computed over all three
// parts. Its hex digits and a CR close the frame, so Answer takes 7 off the wanted length for the
// body.
QByteArray CrcFrame(const QByteArray& body) {
    QByteArray frame = ctl::ETX + body + ctl::EOT;
    return frame + Crc16ToHex(ComputeCrc16(frame)) + ctl::CR;
}

// The request's lead and text, without check digits: "HT H12Zx", "SOH A", "CRC 0012Zx5A3C",
// "SUM KGLZx".
QString DecodeRequest(const QByteArray& frame) {
    // Drops the lead byte and the three trailing bytes the XOR frame adds after the text.
    if (frame.startsWith(ctl::HT)) {
        return QStringLiteral("HT ") + QString::fromLatin1(frame.mid(1, frame.size() - 4));
    }
    // This must be tested before the plain SOH case, because a CRC request also starts with SOH.
    // It is told apart by an STX six bytes from the end, and its text is what lies between SOH and
    // that STX. The size guard keeps frame[size - 6] inside the frame.
    if (frame.startsWith(ctl::SOH) && frame.size() >= 7 && frame[frame.size() - 6] == ctl::STX) {
        return QStringLiteral("CRC ") + QString::fromLatin1(frame.mid(1, frame.size() - 7));
    }
    if (frame.startsWith(ctl::SOH)) {
        return QStringLiteral("SOH ") + QString::fromLatin1(frame.mid(1, frame.size() - 4));
    }
    // A frame with no known lead byte is shown as SUM. Its text starts at byte 0 and loses only
    // its last four bytes.
    return QStringLiteral("SUM ") + QString::fromLatin1(frame.left(frame.size() - 4));
}

// A device that answers every request at once with a reply of `length` bytes in whatever
// frame the request's exchange expects (for XOR requests both reply frames are sent; the
// exchange takes the one it waits for).
ScriptedLink::Reply Answer(const QByteArray& request, int length, const QByteArray& model = {}) {
    // An HT request gets one LF-led XOR frame of exactly `length` bytes.
    if (request.startsWith(ctl::HT)) {
        // leftJustified pads but never truncates by default, so the left() that follows cuts a
        // long model down to the body size.
        QByteArray body = ("xxxxx" + model).leftJustified(length - 4, ' ');
        return {{0, XorFrame(ctl::LF, body.left(length - 4))}};
    }
    const QString decoded = DecodeRequest(request);
    // For a CRC request, ETX and six filler bytes put the model at the frame's eighth character.
    // With length 29 the body is 22 bytes, so at most 16 characters of model fit.
    if (decoded.startsWith(QLatin1String("CRC"))) {
        QByteArray body = ("xxxxxx" + model).leftJustified(length - 7, ' ');
        return {{0, CrcFrame(body.left(length - 7))}};
    }
    // SUM requests get a fixed short reply, whatever `length` asks for.
    if (decoded.startsWith(QLatin1String("SUM"))) {
        return {{0, "ok\r\n"}};
    }
    // The model follows five fillers in the ETX frame and one in the STX frame. Both frames are
    // `length` bytes and go out together in one chunk at time 0, ETX first.
    const QByteArray etxBody = ("xxxxx" + model).leftJustified(length - 4, ' ').left(length - 4);
    const QByteArray stxBody = ("x" + model).leftJustified(length - 4, ' ').left(length - 4);
    return {{0, XorFrame(ctl::ETX, etxBody) + XorFrame(ctl::STX, stxBody)}};
}

// Members are built in declaration order. The clock therefore exists before the link and exchanger
// that take it, and `start` is read before any test step moves the clock. Trace times are relative
// to that start.
struct ConnectFixture : ::testing::Test {
    VirtualClock clock;
    ScriptedLink link{clock};
    RecordingView view;
    Exchanger exchanger{link, clock};
    std::int64_t start = clock.nowMs();

    // Builds a session over the fixture's exchanger and view with default link settings. The
    // device type code goes in as raw text, so codes such as "" or "310" are tried exactly as
    // written.
    LoaderSession Session(const char* code, LinkKind kind = LinkKind::Serial, int id = 12) {
        return LoaderSession{exchanger, view, kind, LinkSettings{}, id, QString::fromLatin1(code)};
    }
    // The wire time of every serial request written since `from`, at the line of its open.
    std::int64_t SerialWireTimeSince(std::int64_t from) const {
        std::int64_t total = 0;
        // Holds the line of the latest Open. A Tcp open clears it, so Tcp writes add no wire time,
        // and a failed open leaves the previous line in force.
        std::optional<LineSettings> line;
        for (const auto& event : link.events()) {
            if (event.type == ScriptedLink::Event::Type::Open) {
                line = event.kind == LinkKind::Serial ? ParseLineSettings(event.line.toLatin1())
                                                      : std::nullopt;
            } else if (event.type == ScriptedLink::Event::Type::Write && event.atMs >= from &&
                       line) {
                // Each write is timed at the line of the open before it. For example, kind 40's
                // entry requests count at 19200,e,8,1 and its polls at 115200,E,8,1.
                total += WireTimeMs(*line, event.bytes.size());
            }
        }
        return total;
    }
    // "@t open LINE", "@t close", "@t HT H12Zx": what happened on the link, with times.
    QStringList Trace() const {
        QStringList lines;
        for (const auto& event : link.events()) {
            // All times are relative to the fixture's start, so a test's first event reads @0 when
            // nothing ran before it.
            const auto at = QStringLiteral("@%1 ").arg(event.atMs - start);
            switch (event.type) {
            case ScriptedLink::Event::Type::Open:
                lines << at + QStringLiteral("open ") + event.line;
                break;
            case ScriptedLink::Event::Type::OpenFailed:
                lines << at + QStringLiteral("open-failed ") + event.line;
                break;
            case ScriptedLink::Event::Type::Close:
                lines << at + QStringLiteral("close");
                break;
            case ScriptedLink::Event::Type::Write:
                // Writes are shown decoded, so a trace line names the request's lead and text but
                // not its check digits.
                lines << at + DecodeRequest(event.bytes);
                break;
            }
        }
        return lines;
    }
    // Every request is answered at once; polls with `pollLength` bytes, all else with 8.
    void AnswerEverything(int pollLength) {
        // Replaces any earlier responder. The four endings catch each recipe's poll text, for
        // example "SOH A", "SOH 0012A", "HT A12za" and kind 10's "CRC 0012Zx5A3C".
        link.responder = [pollLength](const QByteArray& request) {
            const QString text = DecodeRequest(request);
            const bool poll =
                text.endsWith(QLatin1String(" A")) || text.endsWith(QLatin1String("0012A")) ||
                text.endsWith(QLatin1String("za")) || text.contains(QLatin1String("Zx5A3C"));
            // Every request not counted as a poll, such as an entry request, gets an 8-byte reply.
            return Answer(request, poll ? pollLength : 8);
        };
    }
};

// One row of the recipe table: the device type code to enter, the poll reply length that code
// needs, and the exact trace expected.
struct RecipeCase {
    const char* name;
    const char* kind;
    int pollLength;
    QStringList trace;
};

// Lets gtest print just the case name when a parameterised test fails, instead of the struct's raw
// bytes.
void PrintTo(const RecipeCase& c, std::ostream* out) {
    *out << c.name;
}

class RecipeTrace : public ConnectFixture, public ::testing::WithParamInterface<RecipeCase> {};

// A successful entry must leave the link open for the later steps. Reading a row: kind 40 sends Zx
// twice, 20 ms apart, and closes at 60. It then reopens at 115200,E,8,1 and polls 50 ms later.
TEST_P(RecipeTrace, SendsTheKindsFramesAtTheKindsLineSettings) {
    const RecipeCase& c = GetParam();
    AnswerEverything(c.pollLength);
    LoaderSession session = Session(c.kind);
    EXPECT_TRUE(EnterLoader(session));
    EXPECT_EQ(Trace(), c.trace);
    EXPECT_TRUE(link.isOpen());
}

// Every exchange here is answered at once, so the times show the recipe's own pauses.
INSTANTIATE_TEST_SUITE_P(
    Recipes, RecipeTrace,
    ::testing::Values(
        RecipeCase{"A_kind10", "10", 29, {"@0 open 19200,e,8,1", "@100 CRC 0012Zx5A3C"}},
        RecipeCase{
            "B_kind13",
            "13",
            17,
            {"@0 open 19200,e,8,1", "@100 CRC 0012ZxA5", "@120 CRC 0012ZxA5", "@170 SOH 0012A"}},
        RecipeCase{"C_kind20",
                   "20",
                   13,
                   {"@0 open 19200,e,8,1", "@100 CRC 012Zx", "@120 CRC 012Zx", "@170 SOH A"}},
        RecipeCase{"D_kind22",
                   "22",
                   13,
                   {"@0 open 9600,N,8,1", "@100 SUM KGLZx", "@120 SUM KGLZx", "@120 SUM CWHZx",
                    "@140 SUM CWHZx", "@160 close", "@160 open 115200,E,8,1", "@210 SOH A"}},
        RecipeCase{"E_kind36",
                   "36",
                   13,
                   {"@0 open 19200,e,8,1", "@20 HT H12Zx", "@40 HT H12Zx", "@60 HT A12Zx",
                    "@80 HT A12Zx", "@100 SOH Zx", "@120 SOH Zx", "@140 close",
                    "@140 open 9600,N,8,1", "@160 SOH Zx", "@180 SOH Zx", "@200 close",
                    "@200 open 115200,E,8,1", "@250 SOH A"}},
        RecipeCase{"F_kind40",
                   "40",
                   13,
                   {"@0 open 19200,e,8,1", "@20 SOH Zx", "@40 SOH Zx", "@60 close",
                    "@60 open 115200,E,8,1", "@110 SOH A"}},
        RecipeCase{"G_kind41",
                   "41",
                   13,
                   {"@0 open 115200,N,8,1", "@20 SOH Zx", "@40 SOH Zx", "@110 SOH A"}},
        RecipeCase{"H_kind80",
                   "80",
                   13,
                   {"@0 open 115200,n,8,1", "@20 SOH Zx", "@40 SOH Zx", "@110 SOH A"}},
        RecipeCase{"H_kind82",
                   "82",
                   13,
                   {"@0 open 19200,e,8,1", "@20 SOH Zx", "@40 SOH Zx", "@110 SOH A"}},
        RecipeCase{"H_kind83",
                   "83",
                   13,
                   {"@0 open 19200,e,8,1", "@20 HT A12Zx", "@40 HT A12Zx", "@60 close",
                    "@60 open 19200,e,8,1", "@80 SOH Zx", "@100 SOH Zx", "@170 SOH A"}},
        RecipeCase{"J_kind75",
                   "75",
                   17,
                   {"@0 open 19200,e,8,1", "@20 HT A12Zx", "@40 HT A12Zx", "@60 SOH Zx",
                    "@80 SOH Zx", "@150 HT A12za"}},
        RecipeCase{"K_kind72",
                   "72",
                   13,
                   {"@0 open 19200,e,8,1", "@20 HT X12Zx", "@40 HT X12Zx", "@60 SOH Zx",
                    "@80 SOH Zx", "@100 close", "@100 open 115200,E,8,1", "@150 SOH A"}},
        RecipeCase{"L_kind54",
                   "54",
                   13,
                   {"@0 open 19200,e,8,1", "@20 HT I12Zx", "@40 HT I12Zx", "@60 close",
                    "@60 open 115200,E,8,1", "@110 SOH A"}},
        RecipeCase{
            "M_kind90",
            "90",
            13,
            {"@0 open 19200,e,8,1", "@100 CRC 0012ZxC3", "@120 CRC 0012ZxC3", "@170 SOH A"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// No responder is set, so every request goes unanswered. Kind 31 counts down from 10 to 1, gives
// up and closes the link.
TEST_F(ConnectFixture, SilentSerialDeviceCountsDownFromTenAndClosesTheLink) {
    LoaderSession session = Session("31");
    EXPECT_FALSE(EnterLoader(session));
    EXPECT_EQ(
        view.only(QStringLiteral("status")),
        QStringList({"status 12 ( 10 )", "status 12 ( 9 )", "status 12 ( 8 )", "status 12 ( 7 )",
                     "status 12 ( 6 )", "status 12 ( 5 )", "status 12 ( 4 )", "status 12 ( 3 )",
                     "status 12 ( 2 )", "status 12 ( 1 )"}));
    EXPECT_FALSE(link.isOpen());
    EXPECT_EQ(session.settings.ComBaudRate, QStringLiteral("115200,E,8,1"));
}

// Both link kinds run on one fixture, so `before` is taken afresh on each pass.
// SerialWireTimeSince adds nothing on the Tcp pass because the Tcp open clears its line.
TEST_F(ConnectFixture, SilentPollCostsAboutThreeAndAHalfSecondsOnSerialAndTwelveOnTcp) {
    for (const auto kind : {LinkKind::Serial, LinkKind::Tcp}) {
        LoaderSession session = Session("40", kind);
        const auto before = clock.nowMs();
        EnterLoader(session);
        // Entry: 2 exchanges + 60 ms of pauses; poll: 10 x (50 ms + one time-out); tail 10.
        // On serial every time-out starts once its request has left the wire.
        const std::int64_t timeout = kind == LinkKind::Serial ? 301 : 1201;
        // Worked through: serial is 2×301 + 60 + 10×351 + 10 = 4182 ms plus the wire time of its
        // writes. Tcp is 2×1201 + 60 + 10×1251 + 10 = 14982 ms.
        EXPECT_EQ(clock.nowMs() - before,
                  2 * timeout + 60 + 10 * (50 + timeout) + 10 + SerialWireTimeSince(before));
    }
}

// With one silent attempt before success, kind 10 shows a single status of 2. A device that never
// answers ends with a single status of 0.
TEST_F(ConnectFixture, KindTenCountsItsThreeEntryAttempts) {
    link.queueSilence(1); // the first attempt meets silence
    AnswerEverything(29);
    LoaderSession session = Session("10");
    EXPECT_TRUE(EnterLoader(session));
    EXPECT_EQ(view.only(QStringLiteral("status")), QStringList({"status 12 ( 2 )"}));

    // The silent run gets its own view, link and exchanger, so no event or reply from the first
    // run reaches it; only the clock is shared. Its id is 1, yet it still shows status 12, so that
    // number is not the session id.
    RecordingView silentView;
    ScriptedLink silentLink(clock);
    Exchanger silentExchanger(silentLink, clock);
    LoaderSession silent{silentExchanger,     silentView, LinkKind::Serial, {}, 1,
                         QStringLiteral("10")};
    EXPECT_FALSE(EnterLoader(silent));
    EXPECT_EQ(silentView.calls, QStringList({"status 12 ( 0 )"}));
}

TEST_F(ConnectFixture, PollReplyOfTheRightLengthWithABadCheckFailsTheAttempt) {
    // Every open succeeds, so any failure can only come from the reply.
    link.acceptOpen = [](LinkKind, const LinkSettings&) { return true; };
    AnswerEverything(13);
    // The wrapper captures the responder that AnswerEverything just set, so it must come after
    // that call. It passes each reply through, changing at most one byte.
    link.responder = [inner = link.responder](const QByteArray& request) {
        auto reply = inner(request);
        // Only the poll is spoiled. Answer sends ETX and STX in one chunk, so the byte two from
        // the end belongs to the STX frame, just before its CR. Flipping its low bit keeps the
        // reply 13 bytes long.
        if (DecodeRequest(request) == QLatin1String("SOH A")) {
            reply[0].bytes[reply[0].bytes.size() - 2] ^= 1; // spoil a check digit of the STX frame
        }
        return reply;
    };
    LoaderSession session = Session("41");
    EXPECT_FALSE(EnterLoader(session));
}

// Only the 115200,E,8,1 line opens. After the first open fails, kind 40 sends neither its two Zx
// requests nor a close, and polls 50 ms after the second open.
TEST_F(ConnectFixture, PortThatCannotOpenAtTheWindowsSettingsStillReachesTheLoader) {
    AnswerEverything(13);
    link.acceptOpen = [](LinkKind, const LinkSettings& settings) {
        return settings.ComBaudRate == QLatin1String("115200,E,8,1");
    };
    LoaderSession session = Session("40");
    EXPECT_TRUE(EnterLoader(session));
    EXPECT_EQ(Trace(),
              QStringList({"@0 open-failed 19200,e,8,1", "@0 open 115200,E,8,1", "@50 SOH A"}));
}

// Every open fails. Kind 22 tries 9600,N,8,1 and then 115200,E,8,1, and ends when that second open
// fails, with no request written.
TEST_F(ConnectFixture, OpenThatMustSucceedEndsTheRecipe) {
    link.acceptOpen = [](LinkKind, const LinkSettings&) { return false; };
    LoaderSession session = Session("22");
    EXPECT_FALSE(EnterLoader(session));
    EXPECT_EQ(Trace(), QStringList({"@0 open-failed 9600,N,8,1", "@0 open-failed 115200,E,8,1"}));
    // The session's settings still name the 115200,E,8,1 line, although that open failed.
    EXPECT_EQ(session.settings.ComBaudRate, QStringLiteral("115200,E,8,1"));
}

// "310" is refused even though "31" is a kind that uses the link, so codes are not matched by
// prefix.
TEST_F(ConnectFixture, KindOutsideEveryGroupTouchesNothing) {
    for (const char* code : {"", "99", "3", "310"}) {
        LoaderSession session = Session(code);
        EXPECT_FALSE(EnterLoader(session)) << code;
    }
    // This is checked once, after all four codes, since they share the fixture's link.
    EXPECT_TRUE(link.events().empty());
}

// ---- the whole step: identification, model check and outcomes ----

struct StepFixture : ConnectFixture {
    // Counts how often the settings are saved and keeps the last settings saved.
    RecordingStore store;
    QTemporaryDir dir;
    // The path is built from the temporary folder, so `dir` must be declared first.
    QString file = dir.filePath(QStringLiteral("fw.QLB"));

    void SetUp() override {
        // Each step test starts from a file with header "QLVXN7    V1.0" and 130 bytes of body. If
        // writing fails, the ASSERT in SetUp stops the test.
        ASSERT_TRUE(testing::WriteFirmwareFile(file, "QLVXN7    V1.0", QByteArray(130, '\x5A')));
    }
    // Leaves `firmware` unset; tests that need a snapshot taken earlier set it themselves.
    StepInputs Inputs(const char* code, const char* header) const {
        StepInputs inputs;
        inputs.deviceId = 1;
        inputs.filePath = file;
        inputs.headerText = header;
        inputs.deviceTypeCode = QString::fromLatin1(code);
        return inputs;
    }
    // Polls answered; the identify request "B" answered with `length` bytes carrying model.
    void DeviceReports(const QByteArray& model, int length = 21) {
        // The identify check runs first. Other requests ending in " A" are polls and get 13 bytes;
        // the rest get 8.
        link.responder = [model, length](const QByteArray& request) {
            const QString text = DecodeRequest(request);
            if (text.endsWith(QLatin1String("B"))) {
                return Answer(request, length, model);
            }
            return Answer(request, text.endsWith(QLatin1String(" A")) ? 13 : 8);
        };
    }
};

struct OutcomeCase {
    const char* name;
    const char* code;
    QByteArray reportedModel;
    // For kind 31, 21 bytes identify the device and 20 do not.
    int identifyLength;
    ConnectOutcome outcome;
    QStringList endCalls; // the view calls after the device text (or after the handshake)
};

void PrintTo(const OutcomeCase& c, std::ostream* out) {
    *out << c.name;
}

class ConnectOutcomes : public StepFixture, public ::testing::WithParamInterface<OutcomeCase> {};

// Whatever the outcome, the step closes the link and returns an image only when it connected.
TEST_P(ConnectOutcomes, EndInTheOrderTheOperatorSees) {
    const OutcomeCase& c = GetParam();
    DeviceReports(c.reportedModel, c.identifyLength);
    const ConnectResult result =
        RunConnectStep(Inputs(c.code, "QLVXN7    V1.0"), link, clock, view, store);
    EXPECT_EQ(result.outcome, c.outcome);
    // Only the tail of the view calls is compared, as many as the row lists.
    EXPECT_EQ(view.calls.mid(view.calls.size() - c.endCalls.size()), c.endCalls);
    EXPECT_FALSE(link.isOpen());
    EXPECT_EQ(result.image.has_value(), c.outcome == ConnectOutcome::Connected);
}

// Kind 31 compares the reported model with the header. Trailing spaces are ignored, but letter
// case and other letters are not. A 20-byte identify reply leaves the device unidentified, and
// kind 36 makes no comparison at all.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectOutcomes,
    ::testing::Values(OutcomeCase{"connected",
                                  "31",
                                  "QLVXN7",
                                  21,
                                  ConnectOutcome::Connected,
                                  {"device [QLVXN7    ]", "upgrade 1", "status 14", "busy 0",
                                   "yellow", "tone 1000 300"}},
                      OutcomeCase{"trailing_spaces_still_match",
                                  "31",
                                  "QLVXN7  ",
                                  21,
                                  ConnectOutcome::Connected,
                                  {"device [QLVXN7    ]", "upgrade 1", "status 14", "busy 0",
                                   "yellow", "tone 1000 300"}},
                      OutcomeCase{"letter_case_is_a_mismatch",
                                  "31",
                                  "qlvxn7",
                                  21,
                                  ConnectOutcome::TypeMismatch,
                                  {"device [qlvxn7    ]", "upgrade 0", "status 15", "busy 0", "red",
                                   "tone 300 300"}},
                      OutcomeCase{"other_model_is_a_mismatch",
                                  "31",
                                  "QLVXW7",
                                  21,
                                  ConnectOutcome::TypeMismatch,
                                  {"device [QLVXW7    ]", "upgrade 0", "status 15", "busy 0", "red",
                                   "tone 300 300"}},
                      OutcomeCase{
                          "wrong_length_not_identified",
                          "31",
                          "QLVXN7",
                          20,
                          ConnectOutcome::NotIdentified,
                          {"status 12", "upgrade 0", "status 13", "busy 0", "red", "tone 300 300"}},
                      OutcomeCase{"kinds_without_comparison_pass_any_model",
                                  "36",
                                  "ANYTHING",
                                  13,
                                  ConnectOutcome::Connected,
                                  {"device [ANYTHING]", "upgrade 1", "status 14", "busy 0",
                                   "yellow", "tone 1000 300"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// No responder is set, so the device stays silent. Unlike a mismatch, this ending turns upgrade
// off before the status and never shows device text.
TEST_F(StepFixture, NoConnectionLeavesTheSettingsUnsavedAndTheDeviceTextUnchanged) {
    const ConnectResult result =
        RunConnectStep(Inputs("31", "QLVXN7    V1.0"), link, clock, view, store);
    EXPECT_EQ(result.outcome, ConnectOutcome::NoConnection);
    EXPECT_EQ(store.saves, 0);
    EXPECT_TRUE(view.only(QStringLiteral("device")).isEmpty());
    EXPECT_EQ(view.calls.mid(view.calls.size() - 5),
              QStringList({"upgrade 0", "busy 0", "red", "status 13", "tone 300 300"}));
}

// An empty kind still resets both progress bars and shows busy and status 12 before failing. Its
// ending is the same as for a silent device.
TEST_F(StepFixture, EmptyKindFailsAtOnceWithoutLinkActivity) {
    const ConnectResult result =
        RunConnectStep(Inputs("", "QLVXN7    V1.0"), link, clock, view, store);
    EXPECT_EQ(result.outcome, ConnectOutcome::NoConnection);
    EXPECT_TRUE(link.events().empty());
    EXPECT_EQ(view.calls,
              QStringList({"progress program 0", "progress verify 0", "busy 1", "status 12",
                           "upgrade 0", "busy 0", "red", "status 13", "tone 300 300"}));
}

// Saving depends on the device answering, not on the model matching.
TEST_F(StepFixture, SettingsAreSavedOnceTheDeviceAnsweredEvenIfItIsTheWrongModel) {
    DeviceReports("QLVXW7");
    RunConnectStep(Inputs("31", "QLVXN7    V1.0"), link, clock, view, store);
    EXPECT_EQ(store.saves, 1);
    EXPECT_EQ(store.last.ComBaudRate, QStringLiteral("19200,e,8,1")); // the window's, not forced
}

// A missing file leaves the outcome Connected but gives no image. The view first shows the
// connected signals, then takes them back with status 9, upgrade 0, red and the low tone.
TEST_F(StepFixture, ImageThatCannotBeLoadedKeepsStepThreeRefused) {
    DeviceReports("QLVXN7");
    StepInputs inputs = Inputs("31", "QLVXN7    V1.0");
    inputs.filePath = dir.filePath(QStringLiteral("gone.QLB"));
    const ConnectResult result = RunConnectStep(inputs, link, clock, view, store);
    EXPECT_EQ(result.outcome, ConnectOutcome::Connected);
    EXPECT_FALSE(result.image.has_value());
    EXPECT_EQ(view.calls.mid(view.calls.size() - 8),
              QStringList({"upgrade 1", "status 14", "busy 0", "yellow", "status 9", "upgrade 0",
                           "red", "tone 300 300"}));
}

// The bytes whose header was compared are the bytes sent: a run that read the file once sends
// that read, whatever the file holds by the time the device answers.
TEST_F(StepFixture, ReadOfTheRunIsSentEvenWhenTheFileChangedSince) {
    DeviceReports("QLVXN7");
    StepInputs inputs = Inputs("31", "QLVXN7    V1.0");
    // The snapshot is taken before the file is rewritten with 300 different bytes.
    inputs.firmware = ReadFirmwareSnapshot(file);
    ASSERT_TRUE(testing::WriteFirmwareFile(file, "QLVXN7    V1.0", QByteArray(300, '\xA5')));

    const ConnectResult result = RunConnectStep(inputs, link, clock, view, store);
    ASSERT_TRUE(result.image.has_value());
    EXPECT_EQ(result.image->Bytes.left(130), QByteArray(130, '\x5A'));
    EXPECT_EQ(result.image->BlockCount, 3); // 130 bytes in 64-byte blocks, not 300
    // The result carries the snapshot the inputs held.
    EXPECT_EQ(result.firmware, inputs.firmware);
}

// Without a read of the run (the window) the file is read as it is at the connect's end, and
// sent only under the header the operator saw since selecting it.
struct FileChangeCase {
    const char* name;
    QByteArray header;
    bool loaded;
};

void PrintTo(const FileChangeCase& c, std::ostream* out) {
    *out << c.name;
}

class FileChangedAfterSelection : public StepFixture,
                                  public ::testing::WithParamInterface<FileChangeCase> {};

// The file is rewritten before the step, with 200 new bytes under either a new header or the same
// one.
TEST_P(FileChangedAfterSelection, ImageComesFromTheReadAtTheConnectsEnd) {
    const FileChangeCase& c = GetParam();
    DeviceReports("QLVXN7");
    const QByteArray replaced(200, '\xA5');
    ASSERT_TRUE(testing::WriteFirmwareFile(file, c.header, replaced));

    const ConnectResult result =
        RunConnectStep(Inputs("31", "QLVXN7    V1.0"), link, clock, view, store);
    EXPECT_EQ(result.outcome, ConnectOutcome::Connected);
    ASSERT_NE(result.firmware, nullptr);
    QFile now(file);
    ASSERT_TRUE(now.open(QIODevice::ReadOnly));
    // The record's hash equals the file's present content, which shows the file was read after the
    // rewrite.
    EXPECT_EQ(result.firmware->sha256,
              QCryptographicHash::hash(now.readAll(), QCryptographicHash::Sha256).toHex());
    if (c.loaded) {
        ASSERT_TRUE(result.image.has_value());
        EXPECT_EQ(result.image->Bytes.left(replaced.size()), replaced);
        EXPECT_TRUE(result.detail.isEmpty());
        EXPECT_EQ(view.calls.last(), QStringLiteral("tone 1000 300"));
        return;
    }
    EXPECT_FALSE(result.image.has_value());
    // A refusal's detail names both the file's new header and the header the step was given.
    EXPECT_TRUE(result.detail.contains(QString::fromLatin1(c.header)))
        << result.detail.toStdString();
    EXPECT_TRUE(result.detail.contains(QStringLiteral("QLVXN7    V1.0")))
        << result.detail.toStdString();
    EXPECT_EQ(view.calls.mid(view.calls.size() - 4),
              QStringList({"status 9", "upgrade 0", "red", "tone 300 300"}));
}

// A changed header refuses the image; an unchanged header lets the new 200 bytes through.
INSTANTIATE_TEST_SUITE_P(
    Step, FileChangedAfterSelection,
    ::testing::Values(FileChangeCase{"other_header_is_refused", "QLVXN7    V2.0", false},
                      FileChangeCase{"same_header_sends_the_new_bytes", "QLVXN7    V1.0", true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// What came back during a connect, as the result carries it for the fleet's rules.
struct EvidenceCase {
    const char* name;
    const char* pollReply; // the bytes every poll meets; empty: silence
    bool anyByteArrived;
    ExchangeEnd lastEnd;
    std::int64_t afterMs = 0; // when the reply arrives after each poll
};

void PrintTo(const EvidenceCase& c, std::ostream* out) {
    *out << c.name;
}

class ConnectEvidence : public StepFixture, public ::testing::WithParamInterface<EvidenceCase> {};

// Kind 50 never gets a valid poll answer, so every case ends in NoConnection; only the evidence
// fields differ.
TEST_P(ConnectEvidence, CarriesWhetherAnyByteCameBackAndHowTheLastExchangeEnded) {
    const EvidenceCase& c = GetParam();
    // Built from a C string, so the reply would stop at a zero byte; no row contains one.
    const QByteArray pollReply(c.pollReply);
    // Only polls get the reply, afterMs after the request. Every other request, and every poll in
    // the Silence case, meets silence.
    link.responder = [pollReply, afterMs = c.afterMs](const QByteArray& request) {
        const QString text = DecodeRequest(request);
        if (!text.endsWith(QLatin1String(" A")) || pollReply.isEmpty()) {
            return ScriptedLink::Reply{};
        }
        return ScriptedLink::Reply{{afterMs, pollReply}};
    };
    const ConnectResult result =
        RunConnectStep(Inputs("50", "QLVXN7    V1.0"), link, clock, view, store);
    EXPECT_EQ(result.outcome, ConnectOutcome::NoConnection);
    EXPECT_EQ(result.anyByteArrived, c.anyByteArrived);
    EXPECT_EQ(result.lastExchangeEnd, c.lastEnd);
}

// A reply that starts with byte 0x02 is split into two literals. A hex escape takes every hex
// digit that follows it, so the "A" would otherwise be read into the escape.
INSTANTIATE_TEST_SUITE_P(
    Polls, ConnectEvidence,
    ::testing::Values(EvidenceCase{"Silence", "", false, ExchangeEnd::TimedOut},
                      EvidenceCase{"WrongCheckDigits",
                                   "\x02"
                                   "A READY  00\r",
                                   true, ExchangeEnd::BadCheck},
                      EvidenceCase{"TooShortForCheckDigits",
                                   "\x02"
                                   "A\r",
                                   true, ExchangeEnd::TooShort},
                      // A reply that never ends still proves a device is there.
                      EvidenceCase{"NoiseWithoutAFrame", "\xff\xfe", true, ExchangeEnd::TimedOut},
                      // Every reply comes after its exchange gave up and is dropped as stale
                      // before the next request: no exchange read a byte, yet a loader answered.
                      EvidenceCase{"LateRepliesDroppedAsStale",
                                   "\x02"
                                   "A READY  00\r",
                                   true, ExchangeEnd::TimedOut, 350}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// With an empty kind no exchange runs, so no byte arrives and there is no last end to report.
TEST_F(StepFixture, ConnectWithoutAnyExchangeCarriesNoLastEnd) {
    const ConnectResult result =
        RunConnectStep(Inputs("", "QLVXN7    V1.0"), link, clock, view, store);
    EXPECT_FALSE(result.anyByteArrived);
    EXPECT_FALSE(result.lastExchangeEnd.has_value());
}

// Worked through: kind 10's entry goes out as a CRC request. The 29-byte reply has a 22-byte body:
// six fillers, then the model cut to 16 characters, "QL310GA-G5 V2   ".
TEST_F(StepFixture, KindTenReadsItsModelFromTheEntryReply) {
    link.responder = [](const QByteArray& request) {
        return Answer(request, 29, "QL310GA-G5 V2    ");
    };
    // The header says V1 and the device says V2, yet the step connects.
    const ConnectResult result =
        RunConnectStep(Inputs("10", "QL310GA-G5 V1"), link, clock, view, store);
    EXPECT_EQ(result.outcome, ConnectOutcome::Connected);
    // Characters 8 to 23 of the entry reply; the first 7 are compared.
    EXPECT_EQ(result.deviceText, QByteArray("QL310GA-G5 V2   "));
    // One write in all: the entry reply also identifies the device, so no identify request or poll
    // follows.
    EXPECT_EQ(link.writes().size(), 1U);
}

} // namespace
} // namespace uprovia
