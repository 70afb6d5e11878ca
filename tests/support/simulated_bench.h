#pragma once

// The simulated device behind a scripted link: the steps against the device's protocol and
// flash on a virtual clock. Tests that use it link uprovia_devsim.
#include "link/line_settings.h"
#include "request_splitter.h"
#include "scripted_link.h"
#include "simulated_device.h"

#include <QStringList>

#include <functional>

namespace uprovia::testing {

// Every request goes to the device at the line speed of the last open, and its answer arrives
// 1 ms after the last byte of the request reached the device.
struct SimulatedBench {
    VirtualClock clock;
    ScriptedLink link{clock};
    devsim::SimulatedDevice device;
    int baud = 0;
    bool hungUp = false; // after a hang-up nothing answers any more
    QStringList sent;    // the request texts, in order
    // Called with each request's text as the device hears it, before it answers.
    std::function<void(const QString& text)> heard;

    explicit SimulatedBench(devsim::DeviceOptions options) : device(std::move(options)) {
        link.acceptOpen = [this](LinkKind kind, const LinkSettings& settings) {
            const auto line = ParseLineSettings(settings.ComBaudRate.toLatin1());
            baud = kind == LinkKind::Tcp ? 0 : (line ? line->baudRate : baud);
            return true;
        };
        link.responder = [this](const QByteArray& frame) {
            devsim::RequestSplitter splitter;
            ScriptedLink::Reply reply;
            if (hungUp) {
                return reply;
            }
            for (const devsim::Request& request : splitter.feed(frame)) {
                sent << QString::fromLatin1(request.text);
                if (heard) {
                    heard(sent.last());
                }
                const devsim::DeviceAnswer answer = device.receive(request, baud);
                hungUp = answer.hangUp;
                if (!answer.reply.isEmpty()) {
                    reply.push_back({WireTime(frame) + 1, answer.reply});
                }
            }
            return reply;
        };
    }

    std::int64_t WireTime(const QByteArray& frame) const {
        const auto line = link.lineInForce();
        return line ? WireTimeMs(*line, frame.size()) : 0;
    }
};

} // namespace uprovia::testing
