#include "link/exchanger.h"

#include "link/clock.h"
#include "link/exchange_observer.h"
#include "link/link.h"

#include <algorithm>

namespace uprovia {
namespace {

ExchangeEnd EndOf(ReplyVerdict verdict) {
    switch (verdict) {
    case ReplyVerdict::Passed:
        return ExchangeEnd::Accepted;
    case ReplyVerdict::BadCheck:
        return ExchangeEnd::BadCheck;
    case ReplyVerdict::TooShort:
        return ExchangeEnd::TooShort;
    }
    return ExchangeEnd::BadCheck;
}

} // namespace

ExchangeResult Exchanger::exchange(const FrameFormat& format, QByteArrayView text) {
    const QByteArray frame = BuildRequest(format, text);
    reply_.clear();
    bytesRead_ = 0;

    // A reply that came after its exchange gave up would otherwise be read as this one's.
    link_.discardPending();
    const std::int64_t writeStart = clock_.nowMs();
    // The write's result does not end the exchange: a link that failed still waits out the
    // allowance, so a step's timing is the same whatever broke. It only names the end.
    const bool written = link_.write(frame);
    ExchangeResult result;
    result.end = await(format, writeStart, frame.size());
    if (result.end == ExchangeEnd::TimedOut && (!written || !link_.isOpen())) {
        result.end = ExchangeEnd::LinkFailed;
    }
    result.waitedMs = clock_.nowMs() - writeStart;
    result.bytesRead = bytesRead_;
    if (observer_ != nullptr) {
        observer_->exchangeEnded(format, result);
    }
    return result;
}

ExchangeEnd Exchanger::await(const FrameFormat& format, std::int64_t writeStart,
                             qsizetype frameBytes) {
    // The allowance starts once the request has left the last wire it crosses: the serial
    // port's, or the line behind a serial device server that the TCP settings name. A long
    // block frame takes longer than the allowance to send at 19200 baud, and a driver (or the
    // server) may accept it long before it has gone, so the frame's own wire time is the least
    // that passes before the device can even have it. Serial: the allowance renews with every
    // arrival. TCP: one allowance for the whole reply; behind a serial device server it grows by
    // the wire time of the reply bytes that have come, since a read-back reply of a 512-byte
    // block alone takes 1192 ms at 9600 8E1.
    const bool serial = link_.kind() == LinkKind::Serial;
    const std::int64_t allowance = serial ? kSerialSilenceMs : kTcpReplyMs;
    const auto line = link_.lineInForce();
    std::int64_t start = clock_.nowMs();
    if (line) {
        start = std::max(start, writeStart + WireTimeMs(*line, frameBytes));
    }
    qsizetype received = 0;
    const auto deadline = [&] {
        return start + allowance + (!serial && line ? WireTimeMs(*line, received) : 0);
    };
    ReplyCollector collector(format, reply_);
    for (;;) {
        const QByteArray bytes = link_.readUntil(deadline());
        if (bytes.isEmpty()) {
            return ExchangeEnd::TimedOut;
        }
        bytesRead_ += bytes.size();
        received += bytes.size();
        if (serial) {
            start = clock_.nowMs();
        }
        for (const char byte : bytes) {
            const auto result = collector.receiveByte(byte);
            if (result != ReplyCollector::Result::Incomplete) {
                return EndOf(JudgeReply(format, reply_));
            }
        }
        if (clock_.nowMs() > deadline()) {
            return ExchangeEnd::TimedOut;
        }
    }
}

} // namespace uprovia
