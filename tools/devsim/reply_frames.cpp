/*
 * Names each reply frame, tells how many bytes it adds around a body, and builds whole replies.
 * The XOR frames differ only in their start byte; the CRC frame wraps the body in ETX and EOT; the
 * sum frame has no start byte and ends in CR LF.
 */
#include "reply_frames.h"

#include "wire_format.h"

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
    // Reached only for a value outside the enum; callers then get an empty name.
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
        reply.append(frame == ReplyFrame::StxXor  ? wire::kStx
                     : frame == ReplyFrame::LfXor ? wire::kLf
                                                  : wire::kEtx);
        reply.append(body);
        // The XOR covers the start byte and the body, since reply holds both at this point.
        const std::uint8_t check = wire::XorOf(reply);
        // XOR with a fixed nonzero mask always changes the value, so a bad check is still two
        // valid hex digits that cannot match.
        reply.append(wire::HexByte(badCheck ? static_cast<std::uint8_t>(check ^ 0x5A) : check));
        reply.append(wire::kCr);
        break;
    }
    case ReplyFrame::EtxCrc: {
        reply.append(wire::kEtx);
        reply.append(body);
        reply.append(wire::kEot);
        const std::uint16_t crc = wire::Crc16Arc(reply);
        reply.append(wire::HexWord(badCheck ? static_cast<std::uint16_t>(crc ^ 0x5A5A) : crc));
        reply.append(wire::kCr);
        break;
    }
    case ReplyFrame::Sum: {
        reply.append(body);
        // Unlike the XOR frames, the sum covers only the body.
        const std::uint8_t sum = wire::SumOf(body);
        reply.append(wire::HexByte(badCheck ? static_cast<std::uint8_t>(sum ^ 0x5A) : sum));
        reply.append(wire::kCr);
        reply.append(wire::kLf);
        break;
    }
    }
    return reply;
}

} // namespace uprovia::devsim
