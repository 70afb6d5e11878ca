#pragma once

#include "link/link.h"

#include <QTcpSocket>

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
    void discardPending() override;
    bool write(const QByteArray& frame) override;
    // The line the settings named behind a serial device server, while connected.
    std::optional<LineSettings> lineInForce() const override;
    QByteArray readUntil(std::int64_t deadlineMs) override;

private:
    Clock& clock_;
    QTcpSocket socket_;
    QString openError_;                   // why the last open failed
    std::optional<LineSettings> farLine_; // NetLine as parsed at the last open
};

} // namespace uprovia
