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
// answer before it has the last byte, so the 300 ms count from the end of the frame's wire
// time, not from the moment the driver took the frame.
struct WireTimeCase {
    const char* name;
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
    settings.ComBaudRate = QString::fromLatin1(c.line);
    ASSERT_TRUE(link.open(LinkKind::Serial, settings));
    const QByteArray text(1037, 'P'); // SOH, text, two check digits, CR: 1041 bytes
    link.queueReply({{c.wireMs + c.answerAfterMs, kStxAbc}});
    const auto start = clock.nowMs();
    EXPECT_EQ(exchanger.ExchangeSohXor(text), c.passes);
    EXPECT_EQ(link.writes().at(0).size(), 1041);
    // A failure ends when the allowance after the frame's wire time has run out.
    EXPECT_EQ(clock.nowMs() - start,
              c.passes ? c.wireMs + c.answerAfterMs : c.wireMs + kSerialSilenceMs + 1);
}

// 1041 bytes: 11 bits each at 19200 8E1 (596.4 ms), 10 bits each at 115200 8N1 (90.4 ms).
INSTANTIATE_TEST_SUITE_P(
    Lines, ExchangeWireTime,
    ::testing::Values(
        WireTimeCase{"at_19200_8e1_answer_after_250ms", "19200,e,8,1", 597, 250, true},
        WireTimeCase{"at_19200_8e1_answer_after_300ms", "19200,e,8,1", 597, 300, true},
        WireTimeCase{"at_19200_8e1_answer_after_301ms", "19200,e,8,1", 597, 301, false},
        WireTimeCase{"at_115200_8n1_answer_after_300ms", "115200,n,8,1", 91, 300, true},
        WireTimeCase{"at_115200_8n1_answer_after_301ms", "115200,n,8,1", 91, 301, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ExchangerFixture, TcpAllowanceCountsFromTheSendWhateverTheFrameLength) {
    openAs(LinkKind::Tcp);
    link.queueReply({{1201, kStxAbc}});
    EXPECT_FALSE(exchanger.ExchangeSohXor(QByteArray(1037, 'P')));
}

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
