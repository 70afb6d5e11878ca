#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

namespace uprovia {

namespace ctl {
inline constexpr char SOH = 0x01;
inline constexpr char STX = 0x02;
inline constexpr char ETX = 0x03;
inline constexpr char EOT = 0x04;
inline constexpr char HT = 0x09;
inline constexpr char LF = 0x0A;
inline constexpr char CR = 0x0D;
} // namespace ctl

enum class RequestCheck { Xor, Crc, Sum };
enum class ReplyCheck { Xor, Crc, None };

// Everything that tells the five frame formats apart. One builder and one collector read it.
struct FrameFormat {
    char lead;            // first byte of a request; 0 when the request has none
    RequestCheck request; // check digits of the request
    char replyStart;      // byte that starts (and restarts) a reply; 0: the first byte received
    char replyEnd;        // byte that ends a reply (CR, or LF for the sum frame)
    ReplyCheck reply;     // check applied to a complete reply
    const char* name;     // the exchange's name without "Exchange", as a trace shows it
};

inline constexpr FrameFormat kSohXor{.lead = ctl::SOH,
                                     .request = RequestCheck::Xor,
                                     .replyStart = ctl::STX,
                                     .replyEnd = ctl::CR,
                                     .reply = ReplyCheck::Xor,
                                     .name = "SohXor"};
inline constexpr FrameFormat kHtXor{.lead = ctl::HT,
                                    .request = RequestCheck::Xor,
                                    .replyStart = ctl::LF,
                                    .replyEnd = ctl::CR,
                                    .reply = ReplyCheck::Xor,
                                    .name = "HtXor"};
inline constexpr FrameFormat kSohXorEtx{.lead = ctl::SOH,
                                        .request = RequestCheck::Xor,
                                        .replyStart = ctl::ETX,
                                        .replyEnd = ctl::CR,
                                        .reply = ReplyCheck::Xor,
                                        .name = "SohXorEtx"};
inline constexpr FrameFormat kSohCrc{.lead = ctl::SOH,
                                     .request = RequestCheck::Crc,
                                     .replyStart = ctl::ETX,
                                     .replyEnd = ctl::CR,
                                     .reply = ReplyCheck::Crc,
                                     .name = "SohCrc"};
inline constexpr FrameFormat kSum{.lead = 0,
                                  .request = RequestCheck::Sum,
                                  .replyStart = 0,
                                  .replyEnd = ctl::LF,
                                  .reply = ReplyCheck::None,
                                  .name = "Sum"};

// The longest request text that fits the 1500-byte frame buffer of each format.
inline constexpr qsizetype kFrameBufferSize = 1500;
qsizetype MaxRequestText(const FrameFormat& format);

// The request frame for a command text: lead byte, text, check digits, terminator(s).
QByteArray BuildRequest(const FrameFormat& format, QByteArrayView text);

// The last reply, kept until the next exchange starts. ReplyLength is the next write
// position and wraps to 0 at 1500, so a reply that never ends overwrites itself.
struct ReplyState {
    static constexpr int kSize = 1500;
    std::array<char, kSize + 1> ReplyBuffer{}; // one spare byte for the terminating zero
    int ReplyLength = 0;
    QByteArray ReplyText;

    void clear();
};

// Collects received bytes into a ReplyState as the device's replies are framed.
class ReplyCollector {
public:
    enum class Result { Incomplete, Passed, Failed };

    ReplyCollector(const FrameFormat& format, ReplyState& state) : format_(format), state_(state) {}

    // Takes one byte. When it completes the reply, sets ReplyText and returns the result of
    // the format's check; the caller drops any bytes after it.
    Result receiveByte(char byte);

private:
    const FrameFormat& format_;
    ReplyState& state_;
};

// Check digits of the reply in the state: XOR of start byte and body as two upper-case hex
// digits before the CR; or CRC-16 of the bytes through the first EOT as four digits after it.
bool CheckXorReply(const ReplyState& state);
bool CheckCrcReply(const ReplyState& state);

// Why a complete reply passes or fails its format's check. TooShort: the reply cannot hold its
// check digits (an XOR reply under four bytes; a CRC reply without EOT, or with fewer than four
// characters between EOT and CR). Otherwise a failing reply has wrong digits: BadCheck.
enum class ReplyVerdict { Passed, BadCheck, TooShort };
ReplyVerdict JudgeReply(const FrameFormat& format, const ReplyState& state);

// Where the body of a complete reply ends in ReplyText: before the XOR digits, at the EOT of a
// CRC reply, or at the end of a sum reply. 0 when there is no body.
qsizetype ReplyBodyEnd(const FrameFormat& format, const ReplyState& state);

} // namespace uprovia
