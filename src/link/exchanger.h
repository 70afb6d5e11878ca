#pragma once

#include "link/frames.h"

#include <QByteArrayView>

namespace uprovia {

class Clock;
class Link;

// Time-outs of one exchange: a serial reply may pause at most this long between bytes; a TCP
// reply must be complete this long after the send, however it trickles in.
inline constexpr std::int64_t kSerialSilenceMs = 300;
inline constexpr std::int64_t kTcpReplyMs = 1200;

// The five request/reply exchanges over an open link. Each frames the command text, sends
// it, collects the reply into reply() and returns true when a complete reply with good check
// digits arrived in time (ExchangeSum: when a complete reply arrived in time).
class Exchanger {
public:
    Exchanger(Link& link, Clock& clock) : link_(link), clock_(clock) {}

    bool ExchangeSohXor(QByteArrayView text) { return exchange(kSohXor, text); }
    bool ExchangeHtXor(QByteArrayView text) { return exchange(kHtXor, text); }
    bool ExchangeSohXorEtx(QByteArrayView text) { return exchange(kSohXorEtx, text); }
    bool ExchangeSohCrc(QByteArrayView text) { return exchange(kSohCrc, text); }
    bool ExchangeSum(QByteArrayView text) { return exchange(kSum, text); }

    bool exchange(const FrameFormat& format, QByteArrayView text);

    const ReplyState& reply() const { return reply_; }
    Link& link() { return link_; }
    Clock& clock() { return clock_; }

private:
    Link& link_;
    Clock& clock_;
    ReplyState reply_;
};

} // namespace uprovia
