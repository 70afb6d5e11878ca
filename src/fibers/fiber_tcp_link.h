#pragma once

#include "link/link.h"

#include <stop_token>

namespace uprovia {

class Clock;
class FiberLoop;

// A TCP connection for code running on a fiber: the socket's descriptor used directly, and
// every wait (the connect, a full send buffer, the reply) a pause of the fiber, which a stop
// ends at once. It keeps the TcpLink's contract: the same connect time-out and texts, a link
// that failed waits out its deadlines, a peer that closed leaves the link closed.
class FiberTcpLink final : public Link {
public:
    FiberTcpLink(FiberLoop& loop, Clock& clock) : loop_(loop), clock_(clock) {}
    ~FiberTcpLink() override;
    FiberTcpLink(const FiberTcpLink&) = delete;
    FiberTcpLink& operator=(const FiberTcpLink&) = delete;

    // A serial kind is refused: a fiber's line is a TCP line.
    bool open(LinkKind kind, const LinkSettings& settings) override;
    QString openError() const override { return openError_; }
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }
    LinkKind kind() const override { return LinkKind::Tcp; }
    std::size_t discardPending() override;
    bool write(const QByteArray& frame) override;
    std::optional<LineSettings> lineInForce() const override;
    void watchStop(std::stop_token stop) override { stop_ = std::move(stop); }
    QByteArray readUntil(std::int64_t deadlineMs) override;

private:
    bool connectTo(std::uint32_t address, std::uint16_t port);
    // Pauses until the deadline on the link's clock (plus the millisecond that makes a wait
    // that times out end the exchange), or a stop.
    void waitOut(std::int64_t deadlineMs);
    // Pauses for `events` on the socket until `deadlineMs` on the link's clock.
    bool waitFor(std::uint32_t events, std::int64_t deadlineMs);

    FiberLoop& loop_;
    Clock& clock_;
    int fd_ = -1;
    QString openError_;
    std::optional<LineSettings> farLine_;
    std::stop_token stop_;
    // False once a read met EAGAIN (or took less than it asked for), until the loop hears the
    // socket again: a read in between would only meet EAGAIN.
    bool mayBeReadable_ = true;
};

} // namespace uprovia
