#include "request_splitter.h"

#include "wire_format.h"

namespace uprovia::devsim {

Request DecodeRequest(QByteArrayView frame) {
    Request request;
    request.wireBytes = frame.size();
    request.wire = frame.toByteArray();
    const char lead = frame.isEmpty() ? '\0' : frame.front();
    if (lead == wire::kSoh || lead == wire::kHt) {
        // lead, text, then two XOR digits + CR, or STX + four CRC digits + CR
        if (lead == wire::kSoh && frame.size() >= 7 && frame[frame.size() - 6] == wire::kStx) {
            request.frame = RequestFrame::SohCrc;
            const QByteArrayView covered = frame.first(frame.size() - 5);
            request.text = covered.sliced(1, covered.size() - 2).toByteArray();
            request.checkOk = frame.sliced(frame.size() - 5, 4) ==
                              QByteArrayView(wire::HexWord(wire::Crc16Arc(covered)));
            return request;
        }
        request.frame = lead == wire::kSoh ? RequestFrame::SohXor : RequestFrame::HtXor;
        if (frame.size() < 4) {
            return request;
        }
        const QByteArrayView covered = frame.first(frame.size() - 3);
        request.text = covered.sliced(1).toByteArray();
        request.checkOk = frame.sliced(frame.size() - 3, 2) ==
                          QByteArrayView(wire::HexByte(wire::XorOf(covered)));
        return request;
    }
    // text, two sum digits, CR LF
    request.frame = RequestFrame::Sum;
    if (frame.size() < 4) {
        return request;
    }
    const QByteArrayView text = frame.first(frame.size() - 4);
    request.text = text.toByteArray();
    request.checkOk =
        frame.sliced(frame.size() - 4, 2) == QByteArrayView(wire::HexByte(wire::SumOf(text)));
    return request;
}

namespace {

// More than any request: bytes that long without a terminator are line noise.
constexpr qsizetype kLongestRequest = 4096;

// Bytes that may end a request or start one over.
bool Delimits(char byte) {
    return byte == wire::kSoh || byte == wire::kHt || byte == wire::kCr || byte == wire::kLf;
}

} // namespace

void RequestSplitter::take(char byte, QList<Request>& requests) {
    if (byte == wire::kSoh || byte == wire::kHt) {
        pending_.resize(0); // a lead byte starts a request over
    } else if (pending_.isEmpty() && (byte < 0x20 || byte > 0x7E)) {
        return; // a sum-frame request starts with a printable letter; this is line noise
    }
    pending_.append(byte);
    const bool framed = pending_.front() == wire::kSoh || pending_.front() == wire::kHt;
    const bool complete = framed ? byte == wire::kCr
                                 : byte == wire::kLf && pending_.size() >= 2 &&
                                       pending_[pending_.size() - 2] == wire::kCr;
    if (complete) {
        requests.append(DecodeRequest(pending_));
        pending_.resize(0); // keeps its room for the next request
    } else if (pending_.size() > kLongestRequest) {
        pending_.resize(0); // line noise without any terminator
    }
}

QList<Request> RequestSplitter::feed(QByteArrayView bytes) {
    QList<Request> requests;
    qsizetype at = 0;
    while (at < bytes.size()) {
        if (pending_.isEmpty()) {
            take(bytes[at++], requests);
            continue;
        }
        // Inside a request, a run of bytes that can neither end it nor start it over goes in
        // at once, unless it would make the request too long: then byte by byte, as the limit
        // drops it part way.
        qsizetype end = at;
        while (end < bytes.size() && !Delimits(bytes[end])) {
            ++end;
        }
        if (end == at) {
            take(bytes[at++], requests);
        } else if (pending_.size() + (end - at) <= kLongestRequest) {
            pending_.append(bytes.sliced(at, end - at));
            at = end;
        } else {
            while (at < end) {
                take(bytes[at++], requests);
            }
        }
    }
    return requests;
}

} // namespace uprovia::devsim
