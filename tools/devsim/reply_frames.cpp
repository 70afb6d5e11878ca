#include "reply_frames.h"

#include "link/check_digits.h"
#include "link/frames.h"

namespace uprovia::devsim {

const char* ReplyFrameName(ReplyFrame frame) {
    switch (frame) {
    case ReplyFrame::StxXor:
        return "SohXor";
    case ReplyFrame::LfXor:
        return "HtXor";
    case ReplyFrame::EtxXor:
        return "SohXorEtx";
    case ReplyFrame::EtxCrc:
        return "SohCrc";
    case ReplyFrame::Sum:
        return "Sum";
    }
    return "";
}

int ReplyOverhead(ReplyFrame frame) {
    switch (frame) {
    case ReplyFrame::EtxCrc:
        return 7; // ETX, EOT, four digits, CR
    case ReplyFrame::Sum:
        return 4; // two digits, CR, LF
    default:
        return 4; // start byte, two digits, CR
    }
}

QByteArray BuildReply(ReplyFrame frame, QByteArrayView body, bool badCheck) {
    QByteArray reply;
    reply.reserve(body.size() + 8);
    switch (frame) {
    case ReplyFrame::StxXor:
    case ReplyFrame::LfXor:
    case ReplyFrame::EtxXor: {
        reply.append(frame == ReplyFrame::StxXor  ? ctl::STX
                     : frame == ReplyFrame::LfXor ? ctl::LF
                                                  : ctl::ETX);
        reply.append(body);
        const std::uint8_t check = XorChecksum(reply);
        reply.append(ByteToHex(badCheck ? static_cast<std::uint8_t>(check ^ 0x5A) : check));
        reply.append(ctl::CR);
        break;
    }
    case ReplyFrame::EtxCrc: {
        reply.append(ctl::ETX);
        reply.append(body);
        reply.append(ctl::EOT);
        const std::uint16_t crc = ComputeCrc16(reply);
        reply.append(Crc16ToHex(badCheck ? static_cast<std::uint16_t>(crc ^ 0x5A5A) : crc));
        reply.append(ctl::CR);
        break;
    }
    case ReplyFrame::Sum: {
        reply.append(body);
        const std::uint8_t sum = SumChecksum(body);
        reply.append(ByteToHex(badCheck ? static_cast<std::uint8_t>(sum ^ 0x5A) : sum));
        reply.append(ctl::CR);
        reply.append(ctl::LF);
        break;
    }
    }
    return reply;
}

} // namespace uprovia::devsim
