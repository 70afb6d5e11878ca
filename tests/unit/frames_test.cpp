/*
 * Checks how requests are framed for the wire and how the reply collector handles bytes one at a
 * time. BuildRequest is compared with fixed frames for each format, and with the frame buffer size
 * when given the longest allowed text. A table of cases feeds bytes one by one into a
 * ReplyCollector bound to a cleared ReplyState. Feeding stops at the first result other than
 * Incomplete, and the test then checks that result, the bytes taken and what the state holds. Two
 * more tests push the collector past ReplyState::kSize bytes to show that its write position wraps
 * to the start.
 */
#include "link/frames.h"

#include <gtest/gtest.h>

#include <ostream>

namespace uprovia {
namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in these strings
// only group a frame's parts for the reader.
QByteArray Hex(const char* text) {
    return QByteArray::fromHex(text);
}

TEST(BuildRequest, MatchesTheWireExamplesForAbc) {
    EXPECT_EQ(BuildRequest(kSohXor, "abc"), Hex("01616263 3631 0D"));
    // kSohXorEtx produces the same request bytes as kSohXor. The two formats differ only in the
    // reply they accept, as the etx cases in the table show.
    EXPECT_EQ(BuildRequest(kSohXorEtx, "abc"), Hex("01616263 3631 0D"));
    EXPECT_EQ(BuildRequest(kHtXor, "abc"), Hex("09616263 3639 0D"));
    EXPECT_EQ(BuildRequest(kSohCrc, "abc"), Hex("01616263 02 44333241 0D"));
    EXPECT_EQ(BuildRequest(kSum, "abc"), Hex("616263 3236 0D0A"));
}

TEST(BuildRequest, FrameLengthsFollowTheTextLength) {
    // MaxRequestText gives the longest text whose frame still fits, and that frame must fill
    // kFrameBufferSize exactly, so a builder that adds or drops a byte fails here.
    const QByteArray text(MaxRequestText(kSohXor), 'P');
    EXPECT_EQ(BuildRequest(kSohXor, text).size(), kFrameBufferSize);
    const QByteArray crcText(MaxRequestText(kSohCrc), 'P');
    EXPECT_EQ(BuildRequest(kSohCrc, crcText).size(), kFrameBufferSize);
}

// One collector scenario: the format, the bytes fed in, and what the collector and its ReplyState
// must show once feeding stops.
struct CollectorCase {
    const char* name;
    const FrameFormat* format;
    QByteArray bytes;
    ReplyCollector::Result result;
    int consumed;         // bytes taken before the collector finished (all when incomplete)
    int replyLength;      // ReplyLength afterwards
    QByteArray replyText; // ReplyText afterwards (empty: unchanged from empty)
};

// Lets gtest name a failing case by its name instead of dumping the struct's raw bytes.
void PrintTo(const CollectorCase& c, std::ostream* out) {
    *out << c.name;
}

class CollectorTable : public ::testing::TestWithParam<CollectorCase> {};

TEST_P(CollectorTable, CollectsChecksAndStops) {
    const CollectorCase& c = GetParam();
    ReplyState state;
    state.clear();
    ReplyCollector collector(*c.format, state);
    auto result = ReplyCollector::Result::Incomplete;
    int consumed = 0;
    // Bytes after the first finished result are never fed, so consumed counts up to and including
    // the byte that ended the reply. In noise_before_start that is 3 noise bytes plus the 7-byte
    // reply, giving 10.
    for (const char byte : c.bytes) {
        ++consumed;
        result = collector.receiveByte(byte);
        if (result != ReplyCollector::Result::Incomplete) {
            break;
        }
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(consumed, c.consumed);
    EXPECT_EQ(state.ReplyLength, c.replyLength);
    // ReplyText holds only the reply itself. In restart_mid_reply, 4 bytes come before a second
    // start byte, yet the length is 7, so for kSohXor a new start byte discards the partial reply.
    // kSum keeps collecting through a start byte instead.
    EXPECT_EQ(state.ReplyText, c.replyText);
}

using Result = ReplyCollector::Result;
const QByteArray kStxAbc = Hex("02616263 3632 0D");
const QByteArray kCrcAbc = Hex("03616263 04 31314433 0D");

// In stx_is_noise_for_etx_frame all 7 bytes are stored, so ReplyLength reads 7, but ReplyText
// stays empty because no reply finished.
INSTANTIATE_TEST_SUITE_P(
    Replies, CollectorTable,
    ::testing::Values(
        CollectorCase{"xor_reply", &kSohXor, kStxAbc, Result::Passed, 7, 7, kStxAbc},
        CollectorCase{"noise_before_start", &kSohXor, "xyz" + kStxAbc, Result::Passed, 10, 7,
                      kStxAbc},
        CollectorCase{"bytes_after_terminator_dropped", &kSohXor, kStxAbc + "\x02zz",
                      Result::Passed, 7, 7, kStxAbc},
        CollectorCase{"cr_before_any_start_byte", &kSohXor, "ab\r" + kStxAbc, Result::Passed, 10, 7,
                      kStxAbc},
        CollectorCase{"restart_mid_reply", &kSohXor, Hex("02414243") + kStxAbc, Result::Passed, 11,
                      7, kStxAbc},
        CollectorCase{"upper_case_digits_pass", &kSohXor, Hex("02616263 48 3241 0D"),
                      Result::Passed, 8, 8, Hex("02616263 48 3241 0D")},
        CollectorCase{"lower_case_digits_fail", &kSohXor, Hex("02616263 48 3261 0D"),
                      Result::Failed, 8, 8, Hex("02616263 48 3261 0D")},
        CollectorCase{"wrong_digits_fail", &kSohXor, Hex("02616263 3633 0D"), Result::Failed, 7, 7,
                      Hex("02616263 3633 0D")},
        CollectorCase{"too_short_fails", &kSohXor, Hex("02 0D"), Result::Failed, 2, 2, Hex("020D")},
        CollectorCase{"ht_reply_starts_with_lf", &kHtXor, Hex("0A616263 3641 0D"), Result::Passed,
                      7, 7, Hex("0A616263 3641 0D")},
        CollectorCase{"etx_reply", &kSohXorEtx, Hex("03616263 3633 0D"), Result::Passed, 7, 7,
                      Hex("03616263 3633 0D")},
        CollectorCase{"stx_is_noise_for_etx_frame", &kSohXorEtx, Hex("02616263 3632 0D"),
                      Result::Incomplete, 7, 7, ""},
        CollectorCase{"crc_reply", &kSohCrc, kCrcAbc, Result::Passed, 10, 10, kCrcAbc},
        CollectorCase{"crc_digit_changed", &kSohCrc, Hex("03616263 04 31314434 0D"), Result::Failed,
                      10, 10, Hex("03616263 04 31314434 0D")},
        CollectorCase{"crc_reply_without_eot", &kSohCrc, Hex("03616263 31314433 0D"),
                      Result::Failed, 9, 9, Hex("03616263 31314433 0D")},
        CollectorCase{"sum_ends_at_first_lf_whatever_came", &kSum, "noise\r\nmore", Result::Passed,
                      7, 7, "noise\r\n"},
        CollectorCase{"sum_start_byte_does_not_restart", &kSum,
                      "\x02"
                      "a\x02"
                      "b\n",
                      Result::Passed, 5, 5,
                      "\x02"
                      "a\x02"
                      "b\n"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// After one start byte and kSize - 1 more bytes, kSize bytes have been stored. The write position
// wraps, so ReplyLength reads 0, and the overflow makes the collector neither fail nor finish.
TEST(ReplyCollector, WrapsPast1500BytesAndKeepsCollecting) {
    ReplyState state;
    state.clear();
    ReplyCollector collector(kSohXor, state);
    collector.receiveByte(ctl::STX);
    for (int i = 1; i < ReplyState::kSize; ++i) {
        ASSERT_EQ(collector.receiveByte('A'), ReplyCollector::Result::Incomplete);
    }
    EXPECT_EQ(state.ReplyLength, 0);
    // The next bytes overwrite the start: a fresh reply then completes normally.
    for (const char byte : kStxAbc.left(6)) {
        ASSERT_EQ(collector.receiveByte(byte), ReplyCollector::Result::Incomplete);
    }
    // Passing here shows the check runs only over the bytes written after the wrap, since
    // ReplyText equals kStxAbc alone.
    EXPECT_EQ(collector.receiveByte(ctl::CR), ReplyCollector::Result::Passed);
    EXPECT_EQ(state.ReplyText, kStxAbc);
}

// Bytes are stored even without any start byte. kSize + 3 of them wrap once and leave ReplyLength
// at 3.
TEST(ReplyCollector, WrapWithoutStartByteOverwritesFromTheBeginning) {
    ReplyState state;
    state.clear();
    ReplyCollector collector(kSohXor, state);
    for (int i = 0; i < ReplyState::kSize + 3; ++i) {
        ASSERT_EQ(collector.receiveByte('n'), ReplyCollector::Result::Incomplete);
    }
    EXPECT_EQ(state.ReplyLength, 3);
}

} // namespace
} // namespace uprovia
