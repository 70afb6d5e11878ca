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
};

inline constexpr FrameFormat kSohXor{ctl::SOH, RequestCheck::Xor, ctl::STX, ctl::CR,
                                     ReplyCheck::Xor};
inline constexpr FrameFormat kHtXor{ctl::HT, RequestCheck::Xor, ctl::LF, ctl::CR, ReplyCheck::Xor};
inline constexpr FrameFormat kSohXorEtx{ctl::SOH, RequestCheck::Xor, ctl::ETX, ctl::CR,
                                        ReplyCheck::Xor};
inline constexpr FrameFormat kSohCrc{ctl::SOH, RequestCheck::Crc, ctl::ETX, ctl::CR,
                                     ReplyCheck::Crc};
inline constexpr FrameFormat kSum{0, RequestCheck::Sum, 0, ctl::LF, ReplyCheck::None};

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

} // namespace uprovia
