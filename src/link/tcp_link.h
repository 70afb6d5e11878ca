#pragma once

#include "link/link.h"
#include "link/stop_wake.h"

#include <QTcpSocket>

#include <utility>

namespace uprovia {

class Clock;

// Bound on the TCP connect: without one an unreachable address would hold the step for the
// platform's own time-out, about two minutes.
inline constexpr int kTcpConnectTimeoutMs = 3000;

// A TCP connection through QTcpSocket, used with its blocking calls from the step's thread.
class TcpLink final : public Link {
public:
    explicit TcpLink(Clock& clock) : clock_(clock) {}
    ~TcpLink() override;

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
