// The simulated device's protocol, one kind per connect recipe and per upgrade table row:
// the station's framing goes in, the station's collector judges what comes out.
#include "devsim_exchange.h"

#include "confirmation_codes.h"

#include <gtest/gtest.h>

#include <ostream>

namespace uprovia::devsim {
namespace {

using testing::Exchange;
using testing::Options;

// One row per connect recipe: how the running program is asked into its loader, how the loader is
// then polled, and the reply length the poll must bring. Formats are pointers so a row can be
// compared against &kSum.
struct EntryCase {
    const char* kind;
    const FrameFormat* entryFormat;
    QByteArray entryText;
    int entryBaud;
    const FrameFormat* pollFormat;
    QByteArray pollText;
    int pollBaud;
    int pollLength;
};

// Names a failing row by its kind alone.
void PrintTo(const EntryCase& c, std::ostream* out) {
    *out << "kind " << c.kind;
}

class EntryThenPoll : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryThenPoll, LoaderAnswersThePollWithTheLengthTheRecipeExpects) {
    const EntryCase& c = GetParam();
    SimulatedDevice device(Options(c.kind));
    // For kind 10 the entry request is also the poll, so sending it before entry would itself
    // enter the loader; the check is skipped in that case.
    const bool entryIsPoll = c.entryText == c.pollText;
    if (!entryIsPoll) {
        // The running program does not know the loader's poll.
        EXPECT_FALSE(Exchange(device, *c.pollFormat, c.pollText, c.pollBaud).answered);
    }
    // A wrong line speed garbles the request: no answer, still running.
    EXPECT_FALSE(Exchange(device, *c.entryFormat, c.entryText, 4800).answered);
    // 4800 is no row's entry speed, so the garbled request leaves the device running.
    EXPECT_FALSE(device.inLoader());

    const auto entry = Exchange(device, *c.entryFormat, c.entryText, c.entryBaud);
    // Only sum-framed entries are excused from passing the collector; every other recipe's
    // acknowledgement must pass.
    EXPECT_TRUE(entry.passed() || c.entryFormat == &kSum) << "the entry request is acknowledged";
    EXPECT_TRUE(device.inLoader());

    // Rows whose loader listens at another speed, such as 9600 in and 115200 out for kind 22, show
    // that the old speed is no longer heard.
    if (c.pollBaud != c.entryBaud) {
        EXPECT_FALSE(Exchange(device, *c.pollFormat, c.pollText, c.entryBaud).answered)
            << "the loader listens at the poll speed only";
    }
    const auto poll = Exchange(device, *c.pollFormat, c.pollText, c.pollBaud);
    EXPECT_TRUE(poll.passed());
    // Lengths come from the row: 29 for kind 10, 17 for kinds 13, 16 and 75, and 13 for the rest.
    EXPECT_EQ(poll.reply.ReplyLength, c.pollLength);
    // TCP has no line speed: the same poll is answered there too.
    EXPECT_EQ(Exchange(device, *c.pollFormat, c.pollText, 0).reply.ReplyLength, c.pollLength);
}

// A device already in its loader (a station that connects again after a hang-up): the loader
// does not know the running program's entry request, and answers its poll. Kind 10's loader
// takes its entry request as the poll.
TEST_P(EntryThenPoll, LoaderIgnoresTheEntryRequestAndAnswersItsPoll) {
    const EntryCase& c = GetParam();
    SimulatedDevice device(Options(c.kind));
    ASSERT_TRUE(Exchange(device, *c.entryFormat, c.entryText, c.entryBaud).answered);
    ASSERT_TRUE(device.inLoader());
    const bool entryIsPoll = c.entryText == c.pollText;
    // The entry is retried at the poll speed and at 0. Only kind 10, whose entry is its poll, gets
    // an answer; for the others the device records why it ignored the request.
    for (const int baud : {c.pollBaud, 0}) { // at the loader's line, and over TCP
        const auto entry = Exchange(device, *c.entryFormat, c.entryText, baud);
        EXPECT_EQ(entry.answered, entryIsPoll) << "at " << baud;
        if (!entryIsPoll) {
            // The last frame's note gives the reason the request went unanswered.
            EXPECT_EQ(device.frames().back().note, "the loader ignores the entry request");
        }
        EXPECT_TRUE(device.inLoader());
        EXPECT_EQ(Exchange(device, *c.pollFormat, c.pollText, baud).reply.ReplyLength,
                  c.pollLength);
    }
}

const QByteArray kZx = "Zx";

// Rows 10, 13, 16 and 90 address the device as 0001, which matches the default ID of 1 from
// Options, followed by the kind's confirmation code.
INSTANTIATE_TEST_SUITE_P(
    OneKindPerRecipe, EntryThenPoll,
    ::testing::Values(EntryCase{"10", &kSohCrc, QByteArray("0001Zx") + kEntryCode10, 19200,
                                &kSohCrc, QByteArray("0001Zx") + kEntryCode10, 19200, 29},
                      EntryCase{"13", &kSohCrc, QByteArray("0001Zx") + kEntryCode11, 19200,
                                &kSohXorEtx, "0001A", 19200, 17},
                      EntryCase{"16", &kSohCrc, QByteArray("0001Zx") + kEntryCode11, 19200,
                                &kSohXorEtx, "0001A", 19200, 17},
                      EntryCase{"20", &kSohCrc, "001Zx", 19200, &kSohXor, "A", 19200, 13},
                      EntryCase{"22", &kSum, "KGLZx", 9600, &kSohXor, "A", 115200, 13},
                      EntryCase{"24", &kSum, "CWHZx", 9600, &kSohXor, "A", 115200, 13},
                      EntryCase{"36", &kHtXor, "H01Zx", 19200, &kSohXor, "A", 115200, 13},
                      EntryCase{"31", &kHtXor, "A01Zx", 19200, &kSohXor, "A", 115200, 13},
                      EntryCase{"43", &kSohXor, kZx, 19200, &kSohXor, "A", 115200, 13},
                      EntryCase{"40", &kSohXor, kZx, 115200, &kSohXor, "A", 115200, 13},
                      EntryCase{"42", &kSohXor, kZx, 115200, &kSohXor, "A", 115200, 13},
                      EntryCase{"80", &kSohXor, kZx, 115200, &kSohXor, "A", 115200, 13},
                      EntryCase{"81", &kHtXor, "A01Zx", 115200, &kSohXor, "A", 115200, 13},
                      EntryCase{"83", &kHtXor, "A01Zx", 19200, &kSohXor, "A", 19200, 13},
                      EntryCase{"87", &kSohXor, kZx, 19200, &kSohXor, "A", 19200, 13},
                      EntryCase{"75", &kHtXor, "A01Zx", 19200, &kHtXor, "A01za", 19200, 17},
                      EntryCase{"70", &kHtXor, "F01Zx", 19200, &kSohXor, "A", 115200, 13},
                      EntryCase{"72", &kHtXor, "X01Zx", 19200, &kSohXor, "A", 115200, 13},
                      EntryCase{"51", &kHtXor, "J01Zx", 19200, &kSohXor, "A", 115200, 13},
                      EntryCase{"57", &kHtXor, "I01Zx", 19200, &kSohXor, "A", 115200, 13},
                      EntryCase{"90", &kSohCrc, QByteArray("0001Zx") + kEntryCode90, 19200,
                                &kSohXor, "A", 19200, 13}),
    [](const ::testing::TestParamInfo<EntryCase>& testCase) {
        // Names each instance Kind followed by its kind, such as Kind13.
        return std::string("Kind") + testCase.param.kind;
    });

TEST(EntryRequest, CarriesTheDevicesOwnIdAndCode) {
    // Both the entry and the later poll carry the ID as four digits, 0012 for ID 12. Requests for
    // 0013 go unanswered in both, and so does the entry with a wrong code.
    SimulatedDevice device(Options("13", 12));
    // Another device's ID, and a wrong confirmation code, leave this one running.
    EXPECT_FALSE(Exchange(device, kSohCrc, QByteArray("0013Zx") + kEntryCode11, 19200).answered);
    EXPECT_FALSE(Exchange(device, kSohCrc, "0012Zx00", 19200).answered);
    EXPECT_FALSE(device.inLoader());
    EXPECT_TRUE(Exchange(device, kSohCrc, QByteArray("0012Zx") + kEntryCode11, 19200).passed());
    EXPECT_TRUE(device.inLoader());
    EXPECT_FALSE(Exchange(device, kSohXorEtx, "0013A", 19200).answered);
    EXPECT_EQ(Exchange(device, kSohXorEtx, "0012A", 19200).reply.ReplyLength, 17);
}

TEST(EntryRequest, RunningBaudOptionMovesTheRunningProgram) {
    DeviceOptions options = Options("31");
    options.runningBaud = 9600;
    // With runningBaud 9600, a kind-31 device ignores the HtXor request at 19200 and enters on the
    // SohXor request at 9600; its loader still answers at 115200.
    SimulatedDevice device(options);
    EXPECT_FALSE(Exchange(device, kHtXor, "H01Zx", 19200).answered);
    EXPECT_TRUE(Exchange(device, kSohXor, "Zx", 9600).passed());
    EXPECT_EQ(Exchange(device, kSohXor, "A", 115200).reply.ReplyLength, 13);
}

// first and last count from 1, with the start byte as character 1, so the check takes mid(first -
// 1, last - first + 1). For 3..12 that is mid(2, 10), ten characters.
struct IdentCase {
    const char* kind;
    const FrameFormat* format;
    const char* text;
    int length;
    int first; // characters first..last of the reply, the start byte being character 1
    int last;
    const char* model; // what stands there
};

void PrintTo(const IdentCase& c, std::ostream* out) {
    *out << "kind " << c.kind;
}

class Identification : public ::testing::TestWithParam<IdentCase> {};

TEST_P(Identification, ModelStandsWhereTheConnectStepReadsIt) {
    const IdentCase& c = GetParam();
    SimulatedDevice device(Options(c.kind));
    const auto entry = testing::EnterLoader(device);
    // An empty request text means the entry reply itself carries the model, as for kind 10;
    // otherwise the identification request goes over TCP at baud 0.
    const auto ident =
        QByteArrayView(c.text).isEmpty() ? entry : Exchange(device, *c.format, c.text, 0);
    EXPECT_TRUE(ident.passed());
    EXPECT_EQ(ident.reply.ReplyLength, c.length);
    // The model stands there padded with spaces to the field's width.
    EXPECT_EQ(ident.reply.ReplyText.mid(c.first - 1, c.last - c.first + 1), c.model);
}

INSTANTIATE_TEST_SUITE_P(
    EveryIdentificationRow, Identification,
    ::testing::Values(IdentCase{"10", &kSohCrc, "", 29, 8, 23, "QL310GA-G5      "},
                      IdentCase{"13", &kSohXorEtx, "0001B", 25, 7, 17, "QL300GA2   "},
                      IdentCase{"11", &kSohXorEtx, "0001B", 25, 7, 17, "QL310GA2-G4"},
                      IdentCase{"21", &kSohXor, "B", 21, 3, 18, "QL920DA-G5R1    "},
                      IdentCase{"23", &kSohXor, "B", 21, 3, 18, "QL920DA-TZKT    "},
                      IdentCase{"36", &kSohXor, "B", 13, 3, 10, "QLVXP7-R"},
                      IdentCase{"31", &kSohXor, "B", 21, 3, 12, "QLVXN7    "},
                      IdentCase{"43", &kSohXor, "B", 21, 3, 12, "QLVXN3-R1 "},
                      IdentCase{"90", &kSohXor, "B", 21, 3, 12, "PWGPRS-2  "},
                      IdentCase{"84", &kSohXor, "B", 21, 3, 11, "QLVX468-R"},
                      IdentCase{"87", &kSohXor, "B", 21, 3, 11, "KT550    "},
                      IdentCase{"75", &kHtXor, "A01zb", 25, 7, 12, "QLLINK"}),
    [](const ::testing::TestParamInfo<IdentCase>& testCase) {
        return std::string("Kind") + testCase.param.kind;
    });

TEST(Identification, ModelOptionReplacesTheCatalogueModel) {
    DeviceOptions options = Options("31");
    options.model = "QLVXN7 V2";
    SimulatedDevice device(options);
    ASSERT_TRUE(Exchange(device, kHtXor, "H01Zx", 19200).passed());
    const auto ident = Exchange(device, kSohXor, "B", 115200);
    EXPECT_EQ(ident.reply.ReplyLength, 21);
    // The 9-character model given is padded to the same 10-character field that the kind-31 row
    // reads at characters 3..12.
    EXPECT_EQ(ident.reply.ReplyText.mid(2, 10), "QLVXN7 V2 ");
}

} // namespace
} // namespace uprovia::devsim
