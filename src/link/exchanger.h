#pragma once

#include "link/exchange_result.h"
#include "link/frames.h"

#include <QByteArrayView>

namespace uprovia {

class Clock;
class ExchangeObserver;
class Link;

// Time-outs of one exchange: a serial reply may pause at most this long between bytes; a TCP
// reply must be complete this long after the send (behind a serial device server, after the
// request's wire time at the line there), however it trickles in.
inline constexpr std::int64_t kSerialSilenceMs = 300;
inline constexpr std::int64_t kTcpReplyMs = 1200;

// The five request/reply exchanges over an open link. Each frames the command text, sends
// it, collects the reply into reply() and returns true when a complete reply with good check
// digits arrived in time (ExchangeSum: when a complete reply arrived in time). exchange() says
// how it ended, and tells the observer, when there is one.
class Exchanger {
public:
    Exchanger(Link& link, Clock& clock, ExchangeObserver* observer = nullptr)
        : link_(link), clock_(clock), observer_(observer) {}

    bool ExchangeSohXor(QByteArrayView text) { return exchange(kSohXor, text).accepted(); }
    bool ExchangeHtXor(QByteArrayView text) { return exchange(kHtXor, text).accepted(); }
    bool ExchangeSohXorEtx(QByteArrayView text) { return exchange(kSohXorEtx, text).accepted(); }
    bool ExchangeSohCrc(QByteArrayView text) { return exchange(kSohCrc, text).accepted(); }
    bool ExchangeSum(QByteArrayView text) { return exchange(kSum, text).accepted(); }

    ExchangeResult exchange(const FrameFormat& format, QByteArrayView text);

    const ReplyState& reply() const { return reply_; }
    Link& link() { return link_; }
    Clock& clock() { return clock_; }

private:
    ExchangeEnd await(const FrameFormat& format, std::int64_t writeStart, qsizetype frameBytes);

    Link& link_;
    Clock& clock_;
    ExchangeObserver* observer_;
    ReplyState reply_;
    qsizetype bytesRead_ = 0; // in the exchange under way
};

} // namespace uprovia
