#pragma once

// The station's side of one exchange with a SimulatedDevice, or a line of them, without any
// link: the request is framed as the station frames it, and the reply goes through the
// station's collector.
#include "link/frames.h"
#include "request_splitter.h"
#include "simulated_device.h"

#include <QByteArray>

namespace uprovia::devsim::testing {

struct StationExchange {
    bool answered = false; // the device sent anything at all
    ReplyCollector::Result result = ReplyCollector::Result::Incomplete;
    ReplyState reply;
    DeviceAnswer answer;

    bool passed() const { return result == ReplyCollector::Result::Passed; }
};

// The device is a SimulatedDevice or a SimulatedBus: whatever answers on the line.
template <typename Line>
StationExchange Exchange(Line& device, const FrameFormat& format, QByteArrayView text,
                         int lineBaud) {
    StationExchange out;
    RequestSplitter splitter;
    const QList<Request> requests = splitter.feed(BuildRequest(format, text));
    if (requests.size() != 1) {
        return out;
    }
    out.answer = device.receive(requests.front(), lineBaud);
    out.answered = !out.answer.reply.isEmpty();
    ReplyCollector collector(format, out.reply);
    for (const char byte : out.answer.reply) {
        out.result = collector.receiveByte(byte);
        if (out.result != ReplyCollector::Result::Incomplete) {
            break;
        }
    }
    return out;
}

// Puts the device into its loader with the kind's first entry request, over a link without
// line speed (as on TCP). Returns the entry exchange.
inline StationExchange EnterLoader(SimulatedDevice& device) {
    const EntryRequest& entry = device.kind().entries.front();
    const QByteArray text = device.entryText(entry);
    const FrameFormat& format = entry.frame == RequestFrame::SohCrc  ? kSohCrc
                                : entry.frame == RequestFrame::HtXor ? kHtXor
                                : entry.frame == RequestFrame::Sum   ? kSum
                                                                     : kSohXor;
    return Exchange(device, format, text, 0);
}

inline DeviceOptions Options(const char* kind, int id = 1) {
    DeviceOptions options;
    options.kind = QString::fromLatin1(kind);
    options.id = id;
    return options;
}

} // namespace uprovia::devsim::testing
