/*
 * Builds request frames and collects and checks replies for the five formats, driven by
 * FrameFormat's fields rather than code for each format. A ReplyCollector fills a caller's
 * ReplyState until the end byte arrives. JudgeReply and the check functions then read ReplyBuffer
 * and ReplyLength, while ReplyBodyEnd reads the ReplyText that receiveByte sets.
 */
#include "link/frames.h"

#include "link/check_digits.h"

#include <algorithm>

namespace uprovia {

qsizetype MaxRequestText(const FrameFormat& format) {
    // The 7 counts the lead, STX, four CRC digits and CR, so SohCrc takes 1493 text bytes; XOR
    // frames add lead, two digits and CR, and sum frames two digits, CR and LF.
    return format.request == RequestCheck::Crc ? kFrameBufferSize - 7 : kFrameBufferSize - 4;
}

QByteArray BuildRequest(const FrameFormat& format, QByteArrayView text) {
    QByteArray frame;
    frame.reserve(text.size() + 7);
    if (format.lead != 0) {
        frame.append(format.lead);
    }
    frame.append(text);
    switch (format.request) {
    case RequestCheck::Xor:
        // The XOR covers the lead byte as well as the text, while the sum below covers the text
        // alone.
        frame.append(ByteToHex(XorChecksum(frame)));
        frame.append(ctl::CR);
        break;
    case RequestCheck::Crc:
        // STX is appended before the CRC is taken, so the four digits cover lead, text and STX.
        frame.append(ctl::STX);
        frame.append(Crc16ToHex(ComputeCrc16(frame)));
        frame.append(ctl::CR);
        break;
    case RequestCheck::Sum:
        frame.append(ByteToHex(SumChecksum(text)));
        frame.append(ctl::CR);
        frame.append(ctl::LF);
        break;
    }
    return frame;
}

void ReplyState::clear() {
    ReplyBuffer.fill(0);
    ReplyLength = 0;
}

ReplyCollector::Result ReplyCollector::receiveByte(char byte) {
    auto& buffer = state_.ReplyBuffer;
    // A start byte discards what came before it, so noise or a half reply ahead of it is
    // overwritten.
    if (format_.replyStart != 0 && byte == format_.replyStart) {
        state_.ReplyLength = 0;
    }
    buffer[static_cast<std::size_t>(state_.ReplyLength)] = byte;
    if (++state_.ReplyLength >= ReplyState::kSize) {
        state_.ReplyLength = 0;
    }
    // With no start byte (the sum format) any LF ends the reply; otherwise the end byte counts
    // only when buffer[0] holds the start byte.
    const bool ended =
        byte == format_.replyEnd && (format_.replyStart == 0 || buffer[0] == format_.replyStart);
    if (!ended) {
        return Result::Incomplete;
    }
    buffer[static_cast<std::size_t>(state_.ReplyLength)] = 0;
    state_.ReplyText = QByteArray(buffer.data()); // up to the first zero byte
    return JudgeReply(format_, state_) == ReplyVerdict::Passed ? Result::Passed : Result::Failed;
}

ReplyVerdict JudgeReply(const FrameFormat& format, const ReplyState& state) {
    switch (format.reply) {
    case ReplyCheck::Xor:
        if (CheckXorReply(state)) {
            return ReplyVerdict::Passed;
        }
        return state.ReplyLength < 4 ? ReplyVerdict::TooShort : ReplyVerdict::BadCheck;
    case ReplyCheck::Crc: {
        if (CheckCrcReply(state)) {
            return ReplyVerdict::Passed;
        }
        const auto begin = state.ReplyBuffer.begin();
        const auto end = begin + state.ReplyLength;
        const auto eot = std::find(begin, end, ctl::EOT);
        // The four digits and the CR after them must fit in what arrived.
        return eot == end || end - eot < 6 ? ReplyVerdict::TooShort : ReplyVerdict::BadCheck;
    }
    case ReplyCheck::None:
        break;
    }
    return ReplyVerdict::Passed;
}

bool CheckXorReply(const ReplyState& state) {
    const int length = state.ReplyLength;
    if (length < 4) {
        return false;
    }
    // The last three bytes are two digits and the CR: a length of 10 covers bytes 0 to 6 and
    // compares bytes 7 and 8.
    const QByteArrayView covered(state.ReplyBuffer.data(), length - 3);
    const QByteArrayView digits(state.ReplyBuffer.data() + length - 3, 2);
    return digits == ByteToHex(XorChecksum(covered));
}

bool CheckCrcReply(const ReplyState& state) {
    const auto begin = state.ReplyBuffer.begin();
    const auto end = begin + state.ReplyLength;
    const auto eot = std::find(begin, end, ctl::EOT);
    if (eot == end) {
        return false;
    }
    // The CRC covers the EOT itself: an EOT at index 10 gives 11 covered bytes and digits at 11 to
    // 14.
    const auto covered = static_cast<qsizetype>(eot - begin) + 1;
    if (covered + 4 > ReplyState::kSize) {
        return false;
    }
    const QByteArrayView digits(state.ReplyBuffer.data() + covered, 4);
    return digits == Crc16ToHex(ComputeCrc16(QByteArrayView(state.ReplyBuffer.data(), covered)));
}

qsizetype ReplyBodyEnd(const FrameFormat& format, const ReplyState& state) {
    const qsizetype length = state.ReplyText.size();
    switch (format.reply) {
    case ReplyCheck::Xor:
        return std::max<qsizetype>(length - 3, 0);
    case ReplyCheck::Crc: {
        const qsizetype eot = state.ReplyText.indexOf(ctl::EOT);
        return eot < 0 ? 0 : eot;
    }
    case ReplyCheck::None:
        break;
    }
    return length;
}

} // namespace uprovia
