// How an exchange ended, as a value: the exchanger's verdict for each way a reply can go wrong,
// the observer that hears it, and the words a detail or a trace uses for it.
#include "link/exchange_observer.h"
#include "link/exchanger.h"
#include "link/link_text.h"
#include "scripted_link.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace uprovia {
namespace {

using testing::ScriptedLink;
using testing::VirtualClock;

// One scripted exchange and the verdict it must bring: the frame format, the link kind and whether
// it is opened first, the timed reply chunks the link plays back, the expected end and the time
// the exchanger must report.
struct EndCase {
    const char* name;
    const FrameFormat* format;
    LinkKind kind;
    // When false the link is never opened, so the exchange runs against a closed link;
    // link_not_open expects LinkFailed after 301 ms.
    bool open;
    ScriptedLink::Reply reply;
    ExchangeEnd end;
    std::int64_t waitedMs; // from the write to the end
};

// Lets gtest name a failing case by its name field instead of dumping the struct's bytes.
void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.name;
}

// Records every end the exchanger reports, with the address of the format it used, so the test can
// check that the observer heard one end for the very format object of the case.
struct Heard final : ExchangeObserver {
    std::vector<std::pair<const FrameFormat*, ExchangeResult>> ends;
    void exchangeEnded(const FrameFormat& format, const ExchangeResult& result) override {
        ends.emplace_back(&format, result);
    }
};

class ExchangeEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(ExchangeEnds, SayWhyAndTellTheObserver) {
    const EndCase& c = GetParam();
    VirtualClock clock;
    ScriptedLink link(clock);
    Heard heard;
    // The observer goes in by pointer, so heard must outlive exchanger; declaring it first makes
    // it die last.
    Exchanger exchanger(link, clock, &heard);
    if (c.open) {
        ASSERT_TRUE(link.open(c.kind, LinkSettings{}));
    }
    link.queueReply(c.reply);
    // The request text is the same in every case; only the scripted reply and the link state
    // differ.
    const ExchangeResult result = exchanger.exchange(*c.format, "abc");
    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(result.accepted(), c.end == ExchangeEnd::Accepted);
    // The bool conversion must agree with accepted(), and both must be true only for Accepted.
    EXPECT_EQ(static_cast<bool>(result), result.accepted());
    // The virtual clock makes times exact: in serial_silence the frame takes 5 ms to leave and the
    // 300 ms silence is exceeded at 301 ms, so 5 + 301 = 306.
    EXPECT_EQ(result.waitedMs, c.waitedMs);
    // An exchange must tell the observer exactly once: none or two ends fail here.
    ASSERT_EQ(heard.ends.size(), 1U);
    EXPECT_EQ(heard.ends[0].first, c.format);
    EXPECT_EQ(heard.ends[0].second.end, c.end);
}

const QByteArray kStxAbc = QByteArray::fromHex("02616263 3632 0D");

// The last lambda turns each case's name into its test name, so names must be unique valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Link, ExchangeEnds,
    ::testing::Values(
        EndCase{"reply_accepted",
                &kSohXor,
                LinkKind::Serial,
                true,
                {{4, kStxAbc}},
                ExchangeEnd::Accepted,
                4},
        // Seven bytes at 19200 8E1 take 5 ms to leave; 300 ms of silence follow.
        EndCase{
            "serial_silence", &kSohXor, LinkKind::Serial, true, {}, ExchangeEnd::TimedOut, 5 + 301},
        EndCase{"tcp_silence", &kSohXor, LinkKind::Tcp, true, {}, ExchangeEnd::TimedOut, 1201},
        EndCase{"reply_without_its_terminator",
                &kSohXor,
                LinkKind::Serial,
                true,
                {{4, "\x02"
                     "abc"}},
                ExchangeEnd::TimedOut,
                4 + 301},
        EndCase{"wrong_xor_digits",
                &kSohXor,
                LinkKind::Serial,
                true,
                {{4, QByteArray::fromHex("02616263 3633 0D")}},
                ExchangeEnd::BadCheck,
                4},
        EndCase{"xor_reply_of_two_bytes",
                &kSohXor,
                LinkKind::Serial,
                true,
                {{4, QByteArray::fromHex("02 0D")}},
                ExchangeEnd::TooShort,
                4},
        EndCase{"wrong_crc_digit",
                &kSohCrc,
                LinkKind::Tcp,
                true,
                {{4, QByteArray::fromHex("03616263 04 31314434 0D")}},
                ExchangeEnd::BadCheck,
                4},
        EndCase{"crc_reply_without_eot",
                &kSohCrc,
                LinkKind::Tcp,
                true,
                {{4, QByteArray::fromHex("03616263 31314433 0D")}},
                ExchangeEnd::TooShort,
                4},
        EndCase{"crc_digits_cut_short",
                &kSohCrc,
                LinkKind::Tcp,
                true,
                {{4, QByteArray::fromHex("03616263 04 3131 0D")}},
                ExchangeEnd::TooShort,
                4},
        EndCase{
            "link_not_open", &kSohXor, LinkKind::Serial, false, {}, ExchangeEnd::LinkFailed, 301}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// ExchangeEndKey gives the short key a trace uses; DescribeExchangeEnd gives the detail text, and
// only the TimedOut text shows the waited time, here 301 ms.
TEST(ExchangeEndWords, NameEachEndForTraceAndDetail) {
    const struct {
        ExchangeEnd end;
        const char* key;
        const char* text;
    } rows[] = {
        {ExchangeEnd::Accepted, "accepted", "reply accepted"},
        {ExchangeEnd::TimedOut, "time-out", "time-out after 301 ms"},
        {ExchangeEnd::BadCheck, "bad-check", "bad check digits"},
        {ExchangeEnd::TooShort, "too-short", "reply too short"},
        {ExchangeEnd::LinkFailed, "link-failed", "link failed"},
    };
    for (const auto& row : rows) {
        EXPECT_STREQ(ExchangeEndKey(row.end), row.key);
        // The key is streamed on failure so a mismatch shows which end's text was wrong.
        EXPECT_EQ(DescribeExchangeEnd({row.end, 301}), QLatin1String(row.text)) << row.key;
    }
}

// Letters, digits, space and tilde pass through; CR, tab and LF take their C escapes, a backslash
// is doubled, and every other control byte, DEL, NUL and each byte above 0x7F becomes an
// upper-case \x escape.
TEST(PrintableBytes, EscapesEverythingATerminalOrAReaderCouldMistake) {
    EXPECT_EQ(PrintableBytes(QByteArray::fromHex("01 4134 30 0D")), QStringLiteral("\\x01A40\\r"));
    EXPECT_EQ(PrintableBytes("\t\n\\ ~"), QStringLiteral("\\t\\n\\\\ ~"));
    EXPECT_EQ(PrintableBytes(QByteArray::fromHex("1B 7F 80 FF 00")),
              QStringLiteral("\\x1B\\x7F\\x80\\xFF\\x00"));
    // Empty input gives an empty string.
    EXPECT_EQ(PrintableBytes({}), QString());
}

// One settings object carries both serial and TCP fields; the link kind alone picks which of them
// each function reads.
TEST(LinkText, NamesThePortOrTheAddressAndTheLine) {
    LinkSettings settings;
    settings.ComPortName = QStringLiteral("/dev/ttyUSB0");
    settings.ComBaudRate = QStringLiteral("115200,E,8,1");
    settings.NetIP = QStringLiteral("127.0.0.1");
    settings.NetPort = QStringLiteral("5003");
    EXPECT_EQ(DescribeLink(LinkKind::Serial, settings),
              QStringLiteral("/dev/ttyUSB0 at 115200,E,8,1"));
    EXPECT_EQ(DescribeLink(LinkKind::Tcp, settings), QStringLiteral("TCP 127.0.0.1:5003"));
    // No NetLine is set, so a TCP link has no line text to show.
    EXPECT_EQ(LineText(LinkKind::Tcp, settings), QString());
    // LinkName is the bare address and port, without the TCP prefix that DescribeLink adds.
    EXPECT_EQ(LinkName(LinkKind::Tcp, settings), QStringLiteral("127.0.0.1:5003"));
}

} // namespace
} // namespace uprovia
