// The frames the simulated device builds and reads, checked against the station's own
// frame builder, collector and check digits.
#include "devsim_exchange.h"
#include "reply_frames.h"
#include "request_splitter.h"

#include "link/frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace uprovia::devsim {
namespace {

// A device reply frame paired with the station format whose collector must read it.
struct ReplyCase {
    const char* name;
    ReplyFrame frame;
    const FrameFormat* station;
};

void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << c.name;
}

class ReplyFrameTest : public ::testing::TestWithParam<ReplyCase> {};

// Feeds the built reply to the station's collector one byte at a time and keeps the result after
// the last byte. Only a complete, checked frame yields Passed, and ReplyLength must be the 17-byte
// body plus the frame's overhead.
TEST_P(ReplyFrameTest, PassesTheStationsCheckAndHasTheRightLength) {
    const ReplyCase& c = GetParam();
    const QByteArray body = QByteArrayLiteral("R0123456789ABCDEF");
    ReplyState state;
    ReplyCollector collector(*c.station, state);
    ReplyCollector::Result result = ReplyCollector::Result::Incomplete;
    for (const char byte : BuildReply(c.frame, body)) {
        result = collector.receiveByte(byte);
    }
    EXPECT_EQ(result, ReplyCollector::Result::Passed);
    EXPECT_EQ(state.ReplyLength, body.size() + ReplyOverhead(c.frame));
}

// The sum reply carries no check the station tests, so only the others can be spoiled.
class CheckedReplyFrameTest : public ReplyFrameTest {};

// The third argument of BuildReply asks for a spoiled check, and the station's collector must
// report Failed rather than Passed or Incomplete.
TEST_P(CheckedReplyFrameTest, BadCheckFailsTheStationsCheck) {
    const ReplyCase& c = GetParam();
    ReplyState state;
    ReplyCollector collector(*c.station, state);
    ReplyCollector::Result result = ReplyCollector::Result::Incomplete;
    for (const char byte : BuildReply(c.frame, "A READY", true)) {
        result = collector.receiveByte(byte);
    }
    EXPECT_EQ(result, ReplyCollector::Result::Failed);
}

// Every reply frame with the station format that reads it. The checked suite below repeats these
// rows without Sum.
INSTANTIATE_TEST_SUITE_P(EveryReplyFrame, ReplyFrameTest,
                         ::testing::Values(ReplyCase{"Stx", ReplyFrame::StxXor, &kSohXor},
                                           ReplyCase{"Lf", ReplyFrame::LfXor, &kHtXor},
                                           ReplyCase{"EtxXor", ReplyFrame::EtxXor, &kSohXorEtx},
                                           ReplyCase{"EtxCrc", ReplyFrame::EtxCrc, &kSohCrc},
                                           ReplyCase{"Sum", ReplyFrame::Sum, &kSum}),
                         [](const ::testing::TestParamInfo<ReplyCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(CheckedReplyFrames, CheckedReplyFrameTest,
                         ::testing::Values(ReplyCase{"Stx", ReplyFrame::StxXor, &kSohXor},
                                           ReplyCase{"Lf", ReplyFrame::LfXor, &kHtXor},
                                           ReplyCase{"EtxXor", ReplyFrame::EtxXor, &kSohXorEtx},
                                           ReplyCase{"EtxCrc", ReplyFrame::EtxCrc, &kSohCrc}),
                         [](const ::testing::TestParamInfo<ReplyCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

// Whole frames are compared byte for byte, so any change to the start byte, the check digits or
// the terminator shows here.
TEST(ReplyFrame, CrcReplyMatchesTheKnownExample) {
    EXPECT_EQ(BuildReply(ReplyFrame::EtxCrc, "abc"), QByteArray::fromHex("0361626304313144330D"));
    EXPECT_EQ(BuildReply(ReplyFrame::StxXor, "abc"), QByteArray::fromHex("02616263363"
                                                                         "20D"));
}

struct RequestCase {
    const char* name;
    const FrameFormat* station;
    RequestFrame frame;
};

void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << c.name;
}

class RequestSplitterTest : public ::testing::TestWithParam<RequestCase> {};

// Two noise bytes come first, then the station's frame one byte at a time. Exactly one request
// must come out, with the right frame kind and text and a passing check.
TEST_P(RequestSplitterTest, DecodesWhatTheStationSendsEvenInPieces) {
    const RequestCase& c = GetParam();
    const QByteArray frame = BuildRequest(*c.station, "0001P0200ABCD");
    RequestSplitter splitter;
    QList<Request> requests = splitter.feed(QByteArrayLiteral("\x7f\x7f")); // line noise first
    for (const char byte : frame) {
        requests += splitter.feed(QByteArrayView(&byte, 1));
    }
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].frame, c.frame);
    EXPECT_EQ(requests[0].text, "0001P0200ABCD");
    EXPECT_TRUE(requests[0].checkOk);
}

// The last check digit sits just before the final byte, and a Sum frame's one byte earlier. A '0'
// becomes '1' and anything else becomes '0', so the digit always changes.
TEST_P(RequestSplitterTest, FlagsAWrongCheckDigit) {
    const RequestCase& c = GetParam();
    QByteArray frame = BuildRequest(*c.station, "B");
    const qsizetype digit = frame.size() - (c.frame == RequestFrame::Sum ? 3 : 2);
    frame[digit] = frame[digit] == '0' ? '1' : '0';
    RequestSplitter splitter;
    const QList<Request> requests = splitter.feed(frame);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_FALSE(requests[0].checkOk);
}

INSTANTIATE_TEST_SUITE_P(EveryRequestFrame, RequestSplitterTest,
                         ::testing::Values(RequestCase{"SohXor", &kSohXor, RequestFrame::SohXor},
                                           RequestCase{"HtXor", &kHtXor, RequestFrame::HtXor},
                                           RequestCase{"SohCrc", &kSohCrc, RequestFrame::SohCrc},
                                           RequestCase{"Sum", &kSum, RequestFrame::Sum}),
                         [](const ::testing::TestParamInfo<RequestCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

// A stray SOH and "Zx" come before a whole HtXor request. The real request's lead byte restarts
// collection, so the partial one is dropped and only "A01Zx" comes out.
TEST(RequestSplitter, ALeadByteStartsARequestOver) {
    RequestSplitter splitter;
    const QList<Request> requests = splitter.feed(QByteArray("\x01"
                                                             "Zx") +
                                                  BuildRequest(kHtXor, "A01Zx"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].frame, RequestFrame::HtXor);
    EXPECT_EQ(requests[0].text, "A01Zx");
}

// However the stream is cut into reads, the same requests come out of it: several in one read,
// noise between them, and noise too long for any request, which is dropped at 4096 bytes.
struct StreamCase {
    // Label that names the test case.
    const char* name;
    // Every byte the splitter is fed, noise included.
    QByteArray stream;
    QList<QByteArray> texts; // the requests, in order, all with right check digits
};

void PrintTo(const StreamCase& c, std::ostream* out) {
    *out << c.name;
}

class RequestStream : public ::testing::TestWithParam<StreamCase> {};

// The stream is fed whole, then in pieces of 1, 7 and 600 bytes. The last piece is cut to what
// remains, so 1000 bytes in pieces of 600 go in as 600 and 400.
TEST_P(RequestStream, SameRequestsWhateverTheReads) {
    const StreamCase& c = GetParam();
    for (const qsizetype piece : {c.stream.size(), qsizetype{1}, qsizetype{7}, qsizetype{600}}) {
        SCOPED_TRACE(piece);
        RequestSplitter splitter;
        QList<Request> requests;
        for (qsizetype at = 0; at < c.stream.size(); at += piece) {
            requests += splitter.feed(
                QByteArrayView(c.stream).sliced(at, std::min(piece, c.stream.size() - at)));
        }
        QList<QByteArray> texts;
        for (const Request& request : requests) {
            texts.append(request.text);
            EXPECT_TRUE(request.checkOk) << request.text.constData();
        }
        EXPECT_EQ(texts, c.texts);
    }
}

// The program request carries 512 hex 'F' characters. In the last case 4097 'x' bytes run past the
// 4096-byte limit, and the requests after that noise must still come out.
INSTANTIATE_TEST_SUITE_P(
    Streams, RequestStream,
    ::testing::Values(
        StreamCase{"SeveralInOneRead",
                   BuildRequest(kSohXor, "0001A") + BuildRequest(kSohXor, "0001R0200") +
                       BuildRequest(kHtXor, "A01zp0200" + QByteArray(512, 'F')) +
                       BuildRequest(kSum, "0001B"),
                   {"0001A", "0001R0200", "A01zp0200" + QByteArray(512, 'F'), "0001B"}},
        StreamCase{"NoiseBetween",
                   QByteArray("\x7f\x00\xff") + BuildRequest(kSohCrc, "0001ZxA5") +
                       QByteArray("garbage\r") + BuildRequest(kSohXor, "0001A"),
                   {"0001ZxA5", "0001A"}},
        StreamCase{"NoiseTooLongForARequest",
                   QByteArray(4097, 'x') + BuildRequest(kSum, "0001A") + QByteArray(5000, 'y') +
                       BuildRequest(kSohXor, "0001B"),
                   {"0001A", "0001B"}}),
    [](const ::testing::TestParamInfo<StreamCase>& testCase) {
        return std::string(testCase.param.name);
    });

} // namespace
} // namespace uprovia::devsim
