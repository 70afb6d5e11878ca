#include "link/exchanger.h"

#include "scripted_link.h"

#include <gtest/gtest.h>

#include <ostream>

namespace uprovia {
namespace {

using testing::ScriptedLink;
using testing::VirtualClock;

const QByteArray kStxAbc = QByteArray::fromHex("02616263 3632 0D");

struct ExchangerFixture : ::testing::Test {
    VirtualClock clock;
    ScriptedLink link{clock};
    Exchanger exchanger{link, clock};

    void openAs(LinkKind kind) { ASSERT_TRUE(link.open(kind, LinkSettings{})); }
    // kStxAbc split into single bytes, one every gapMs after the write.
    static ScriptedLink::Reply Trickle(std::int64_t gapMs, const QByteArray& bytes = kStxAbc) {
        ScriptedLink::Reply reply;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            reply.push_back({gapMs * (i + 1), bytes.mid(i, 1)});
        }
        return reply;
    }
};

TEST_F(ExchangerFixture, SendsTheFrameAndAcceptsAGoodReply) {
    openAs(LinkKind::Serial);
    link.queueReply({{5, "xyz" + kStxAbc}});
    EXPECT_TRUE(exchanger.ExchangeSohXor("abc"));
    EXPECT_EQ(link.writes().at(0), QByteArray::fromHex("01616263 3631 0D"));
    EXPECT_EQ(exchanger.reply().ReplyLength, 7);
    EXPECT_EQ(exchanger.reply().ReplyText, kStxAbc);
}

TEST_F(ExchangerFixture, ReturnsTheMomentTheReplyIsComplete) {
    openAs(LinkKind::Serial);
    const auto start = clock.nowMs();
    link.queueReply({{40, kStxAbc}, {60, kStxAbc}});
    EXPECT_TRUE(exchanger.ExchangeSohXor("abc"));
    EXPECT_EQ(clock.nowMs() - start, 40);
}

struct TimingCase {
    const char* name;
    LinkKind kind;
    std::int64_t gapMs; // between the reply's single bytes
    bool passes;
};

void PrintTo(const TimingCase& c, std::ostream* out) {
    *out << c.name;
}

class ExchangeTiming : public ExchangerFixture, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(ExchangeTiming, FollowsTheTimeOutRuleOfTheLink) {
    const TimingCase& c = GetParam();
    openAs(c.kind);
    link.queueReply(Trickle(c.gapMs));
    EXPECT_EQ(exchanger.ExchangeSohXor("abc"), c.passes);
}

// A serial reply may take as long as it likes while no gap exceeds 300 ms; a TCP reply must
// be complete 1200 ms after the send (seven bytes 186 ms apart end at 1302 ms).
INSTANTIATE_TEST_SUITE_P(
    Rules, ExchangeTiming,
    ::testing::Values(TimingCase{"serial_250ms_gaps_stay_alive", LinkKind::Serial, 250, true},
                      TimingCase{"serial_300ms_gaps_stay_alive", LinkKind::Serial, 300, true},
                      TimingCase{"serial_301ms_gap_fails", LinkKind::Serial, 301, false},
                      TimingCase{"tcp_complete_at_1190ms_passes", LinkKind::Tcp, 170, true},
                      TimingCase{"tcp_complete_at_1302ms_fails", LinkKind::Tcp, 186, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A long frame takes longer on the wire than the whole reply allowance: the device cannot
// answer before it has the last byte, so the allowance counts from the end of the frame's wire
// time, not from the moment the driver took the frame. Over TCP that is the line behind a serial
// device server, when the settings name it; the 1200 ms then count from there.
struct WireTimeCase {
    const char* name;
    LinkKind kind;
    const char* line;
    std::int64_t wireMs;        // 1041 bytes of a 512-byte block frame at that line, rounded up
    std::int64_t answerAfterMs; // the device's answer time once it has the frame
    bool passes;
};

void PrintTo(const WireTimeCase& c, std::ostream* out) {
    *out << c.name;
}

class ExchangeWireTime : public ExchangerFixture,
                         public ::testing::WithParamInterface<WireTimeCase> {};

TEST_P(ExchangeWireTime, ChargesTheAllowanceFromTheEndOfTheFrame) {
    const WireTimeCase& c = GetParam();
    LinkSettings settings;
    (c.kind == LinkKind::Serial ? settings.ComBaudRate : settings.NetLine) =
        QString::fromLatin1(c.line);
    ASSERT_TRUE(link.open(c.kind, settings));
    const std::int64_t allowance = c.kind == LinkKind::Serial ? kSerialSilenceMs : kTcpReplyMs;
    const QByteArray text(1037, 'P'); // SOH, text, two check digits, CR: 1041 bytes
    link.queueReply({{c.wireMs + c.answerAfterMs, kStxAbc}});
    const auto start = clock.nowMs();
    EXPECT_EQ(exchanger.ExchangeSohXor(text), c.passes);
    EXPECT_EQ(link.writes().at(0).size(), 1041);
    // A failure ends when the allowance after the frame's wire time has run out.
    EXPECT_EQ(clock.nowMs() - start,
              c.passes ? c.wireMs + c.answerAfterMs : c.wireMs + allowance + 1);
}

// 1041 bytes: 11 bits each at 19200 8E1 (596.4 ms) and 9600 8E1 (1192.8 ms), 10 bits each at
// 115200 8N1 (90.4 ms).
constexpr LinkKind kSerial = LinkKind::Serial;
constexpr LinkKind kTcp = LinkKind::Tcp;
INSTANTIATE_TEST_SUITE_P(
    Lines, ExchangeWireTime,
    ::testing::Values(
        WireTimeCase{"at_19200_8e1_answer_after_250ms", kSerial, "19200,e,8,1", 597, 250, true},
        WireTimeCase{"at_19200_8e1_answer_after_300ms", kSerial, "19200,e,8,1", 597, 300, true},
        WireTimeCase{"at_19200_8e1_answer_after_301ms", kSerial, "19200,e,8,1", 597, 301, false},
        WireTimeCase{"at_115200_8n1_answer_after_300ms", kSerial, "115200,n,8,1", 91, 300, true},
        WireTimeCase{"at_115200_8n1_answer_after_301ms", kSerial, "115200,n,8,1", 91, 301, false},
        WireTimeCase{"tcp_behind_9600_8e1_answer_after_1200ms", kTcp, "9600,e,8,1", 1193, 1200,
                     true},
        WireTimeCase{"tcp_behind_9600_8e1_answer_after_1201ms", kTcp, "9600,e,8,1", 1193, 1201,
                     false},
        WireTimeCase{"tcp_behind_19200_8e1_answer_after_1200ms", kTcp, "19200,e,8,1", 597, 1200,
                     true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ExchangerFixture, TcpAllowanceCountsFromTheSendWhateverTheFrameLength) {
    openAs(LinkKind::Tcp);
    link.queueReply({{1201, kStxAbc}});
    EXPECT_FALSE(exchanger.ExchangeSohXor(QByteArray(1037, 'P')));
}

// The TCP allowance is one for the whole reply also behind a serial device server: bytes that
// keep coming do not renew it as they do on serial.
TEST_F(ExchangerFixture, TcpAllowanceBehindASerialServerDoesNotRenewWithArrivals) {
    LinkSettings settings;
    settings.NetLine = QStringLiteral("115200,n,8,1");
    ASSERT_TRUE(link.open(LinkKind::Tcp, settings));
    const auto start = clock.nowMs();
    link.queueReply(Trickle(200)); // complete 1400 ms after the write; the frame took 1 ms
    EXPECT_FALSE(exchanger.ExchangeSohXor("abc"));
    // The frame's 1 ms, the allowance, the six bytes that came (1 ms at 115200), one past.
    EXPECT_EQ(clock.nowMs() - start, 1 + 1200 + 1 + 1);
}

// Behind a serial device server the reply, too, crosses the far line: its bytes' own wire time
// is not charged to the 1200 ms. 1039 bytes take 1191 ms at 9600 8E1; the request, 9 ms.
TEST_F(ExchangerFixture, TcpBehindASerialServerDoesNotChargeTheRepliesWireTime) {
    LinkSettings settings;
    settings.NetLine = QStringLiteral("9600,e,8,1");
    ASSERT_TRUE(link.open(LinkKind::Tcp, settings));
    const QByteArray reply = "\x02" + QByteArray(1035, 'a') + "63\r"; // XOR of STX and text: 63
    link.queueReply({{200, reply.first(500)}, {1300, reply.sliced(500)}});
    EXPECT_TRUE(exchanger.ExchangeSohXor("abc"));
    EXPECT_EQ(exchanger.reply().ReplyText, reply);
    // Without the far line's wire time the same reply is late: the 1200 ms count from the send.
    ASSERT_TRUE(link.open(LinkKind::Tcp, LinkSettings{}));
    link.queueReply({{200, reply.first(500)}, {1300, reply.sliced(500)}});
    EXPECT_FALSE(exchanger.ExchangeSohXor("abc"));
}

// A reply that arrives after its exchange gave up, before the next request, is dropped: the
// next exchange reads its own reply or times out, never the late one.
struct LateReplyCase {
    const char* name;
    LinkKind kind;
    std::int64_t lateMs; // when the first reply arrives after its write, past the allowance
    bool secondAnswered; // whether the second request gets a reply of its own
};

void PrintTo(const LateReplyCase& c, std::ostream* out) {
    *out << c.name;
}

class LateReply : public ExchangerFixture, public ::testing::WithParamInterface<LateReplyCase> {};

TEST_P(LateReply, IsNeverReadAsTheNextOne) {
    const LateReplyCase& c = GetParam();
    openAs(c.kind);
    const QByteArray kStxDef = QByteArray::fromHex("02646566 3635 0D");
    link.queueReply({{c.lateMs, kStxAbc}});
    EXPECT_FALSE(exchanger.ExchangeSohXor("abc"));
    clock.sleepMs(50); // the pause before the next attempt; the late reply arrives in it
    if (c.secondAnswered) {
        link.queueReply({{5, kStxDef}});
    } else {
        link.queueSilence();
    }
    EXPECT_EQ(exchanger.ExchangeSohXor("def"), c.secondAnswered);
    EXPECT_NE(exchanger.reply().ReplyText, kStxAbc);
    if (c.secondAnswered) {
        EXPECT_EQ(exchanger.reply().ReplyText, kStxDef);
    }
}

// Seven bytes at 19200 8E1 take 5 ms: the serial exchange gives up at 306 ms, TCP at 1201 ms.
INSTANTIATE_TEST_SUITE_P(
    Links, LateReply,
    ::testing::Values(LateReplyCase{"serial_then_answered", LinkKind::Serial, 320, true},
                      LateReplyCase{"serial_then_silent", LinkKind::Serial, 320, false},
                      LateReplyCase{"tcp_then_answered", LinkKind::Tcp, 1230, true},
                      LateReplyCase{"tcp_then_silent", LinkKind::Tcp, 1230, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ExchangerFixture, SerialSilenceCostsThreeHundredMillisecondsAfterTheFrame) {
    openAs(LinkKind::Serial);
    const auto start = clock.nowMs();
    EXPECT_FALSE(exchanger.ExchangeSohXor("A"));
    // Five bytes at 19200 8E1 take 2.9 ms on the wire.
    EXPECT_EQ(clock.nowMs() - start, 3 + 301);
}

TEST_F(ExchangerFixture, TcpSilenceCostsTwelveHundredMilliseconds) {
    openAs(LinkKind::Tcp);
    const auto start = clock.nowMs();
    EXPECT_FALSE(exchanger.ExchangeHtXor("A"));
    EXPECT_EQ(clock.nowMs() - start, 1201);
}

TEST_F(ExchangerFixture, ClosedLinkFailsAfterItsTimeOut) {
    const auto start = clock.nowMs();
    EXPECT_FALSE(exchanger.ExchangeSohXor("A"));
    EXPECT_EQ(clock.nowMs() - start, 301);
}

TEST_F(ExchangerFixture, BadCheckFailsAtOnceAndKeepsTheRejectedReply) {
    openAs(LinkKind::Serial);
    const QByteArray bad = QByteArray::fromHex("02616263 3633 0D");
    const auto start = clock.nowMs();
    link.queueReply({{10, bad}, {20, kStxAbc}});
    EXPECT_FALSE(exchanger.ExchangeSohXor("abc"));
    EXPECT_EQ(clock.nowMs() - start, 10);
    EXPECT_EQ(exchanger.reply().ReplyText, bad);
}

TEST_F(ExchangerFixture, FailedExchangeKeepsTheEarlierReplyText) {
    openAs(LinkKind::Serial);
    link.queueReply({{1, kStxAbc}});
    ASSERT_TRUE(exchanger.ExchangeSohXor("abc"));
    link.queueReply({{1, "\x02partial"}});
    EXPECT_FALSE(exchanger.ExchangeSohXor("abc"));
    EXPECT_EQ(exchanger.reply().ReplyText, kStxAbc);
    EXPECT_EQ(exchanger.reply().ReplyLength, 8);
}

// Every byte the link delivered counts, whatever it was: the evidence that something answered.
TEST_F(ExchangerFixture, CountsEveryByteReadWhateverItWas) {
    openAs(LinkKind::Serial);
    link.queueReply({{5, "xyz" + kStxAbc}});
    EXPECT_EQ(exchanger.exchange(kSohXor, "abc").bytesRead, 3 + kStxAbc.size());
    link.queueReply({{5, "\x02partial"}});
    const ExchangeResult partial = exchanger.exchange(kSohXor, "abc");
    EXPECT_EQ(partial.end, ExchangeEnd::TimedOut);
    EXPECT_EQ(partial.bytesRead, 8);
    link.queueReply({});
    EXPECT_EQ(exchanger.exchange(kSohXor, "abc").bytesRead, 0) << "counted per exchange";
}

TEST_F(ExchangerFixture, SumExchangeEndsAtTheFirstLineFeed) {
    openAs(LinkKind::Serial);
    link.queueReply({{3, "garbage\r\nrest"}});
    EXPECT_TRUE(exchanger.ExchangeSum("KGLZx"));
    EXPECT_EQ(exchanger.reply().ReplyText, "garbage\r\n");
}

TEST_F(ExchangerFixture, CrcExchangeChecksTheReplyCrc) {
    openAs(LinkKind::Tcp);
    link.queueReply({{3, QByteArray::fromHex("03616263 04 31314433 0D")}});
    EXPECT_TRUE(exchanger.ExchangeSohCrc("abc"));
    EXPECT_EQ(link.writes().at(0), QByteArray::fromHex("01616263 02 44333241 0D"));
}

} // namespace
} // namespace uprovia
