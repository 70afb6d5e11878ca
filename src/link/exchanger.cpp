#include "link/exchanger.h"

#include "link/clock.h"
#include "link/link.h"

#include <algorithm>

namespace uprovia {

bool Exchanger::exchange(const FrameFormat& format, QByteArrayView text) {
    const QByteArray frame = BuildRequest(format, text);
    reply_.clear();

    const bool serial = link_.kind() == LinkKind::Serial;
    if (serial) {
        link_.discardPending();
    }
    const std::int64_t writeStart = clock_.nowMs();
    link_.write(frame);

    // Serial: the allowance starts once the request has left the wire and renews with every
    // arrival. A long block frame takes longer than the allowance to send at 19200 baud, and a
    // driver may accept it long before it has gone, so the frame's own wire time is the least
    // that passes before the device can even have it. TCP: one allowance from the send.
    const std::int64_t allowance = serial ? kSerialSilenceMs : kTcpReplyMs;
    std::int64_t start = clock_.nowMs();
    if (const auto line = link_.lineInForce(); serial && line) {
        start = std::max(start, writeStart + WireTimeMs(*line, frame.size()));
    }
    ReplyCollector collector(format, reply_);
    for (;;) {
        const QByteArray bytes = link_.readUntil(start + allowance);
        if (bytes.isEmpty()) {
            return false;
        }
        if (serial) {
            start = clock_.nowMs();
        }
        for (const char byte : bytes) {
            const auto result = collector.receiveByte(byte);
            if (result != ReplyCollector::Result::Incomplete) {
                return result == ReplyCollector::Result::Passed;
            }
        }
        if (clock_.nowMs() - start > allowance) {
            return false;
        }
    }
}

} // namespace uprovia
