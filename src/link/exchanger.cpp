#include "link/exchanger.h"

#include "link/clock.h"
#include "link/link.h"

namespace uprovia {

bool Exchanger::exchange(const FrameFormat& format, QByteArrayView text) {
    const QByteArray frame = BuildRequest(format, text);
    reply_.clear();

    const bool serial = link_.kind() == LinkKind::Serial;
    if (serial) {
        link_.discardPending();
    }
    link_.write(frame);

    // Serial: the allowance renews with every arrival. TCP: one allowance from the send.
    const std::int64_t allowance = serial ? kSerialSilenceMs : kTcpReplyMs;
    std::int64_t start = clock_.nowMs();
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
