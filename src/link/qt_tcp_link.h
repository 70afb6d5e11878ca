#pragma once

#include "link/link.h"
#include "link/stop_wake.h"
#include "link/tcp_connect.h"

#include <QTcpSocket>

#include <utility>

namespace uprovia {

class Clock;

// The TCP link where the station's own (fibers/fiber_tcp_link.h) does not build: its loop is
// Linux's epoll. A QTcpSocket used with its blocking calls from the step's thread, keeping the
// same contract by hand; built only off Linux, and never built or run there yet (see
// docs/windows.md). On Windows a stop ends its waits only at their time-outs: StopWake has no
// descriptor to wake there.
class QtTcpLink final : public Link {
public:
    explicit QtTcpLink(Clock& clock) : clock_(clock) {}
    ~QtTcpLink() override;

    bool open(LinkKind kind, const LinkSettings& settings) override;
    QString openError() const override { return openError_; }
    void close() override;
    bool isOpen() const override;
    LinkKind kind() const override { return LinkKind::Tcp; }
    std::size_t discardPending() override;
    bool write(const QByteArray& frame) override;
    // The line the settings named behind a serial device server, while connected.
    std::optional<LineSettings> lineInForce() const override;
    void watchStop(std::stop_token stop) override { wake_.watch(std::move(stop)); }
    QByteArray readUntil(std::int64_t deadlineMs) override;

private:
    // Connects within kTcpConnectTimeoutMs, unless a stop comes first; false with openError_.
    bool connectTo(std::uint32_t address, std::uint16_t port);
    // Until the deadline or a stop, whichever comes first.
    void waitOut(std::int64_t deadlineMs);

    Clock& clock_;
    QTcpSocket socket_;
    QString openError_;                   // why the last open failed
    std::optional<LineSettings> farLine_; // NetLine as parsed at the last open
    StopWake wake_;
};

} // namespace uprovia
