#pragma once

#include "link/link.h"

#include <memory>
#include <stop_token>

namespace uprovia {

class Clock;
class FiberLoop;

// The station's one TCP link, for every TCP device: the command line's single target, the
// window's steps, and every TCP line of a run over many. The socket's descriptor is used
// directly, and every wait (the connect, a full send buffer, the reply) is a pause on a
// FiberLoop, which a stop ends at once: on a fiber, the fiber's loop runs the other lines
// meanwhile; on a thread of its own, the link's own loop blocks that thread alone.
//
// What it keeps for the steps: stale input is dropped before each request and counted; the far
// line behind a serial device server is in force while connected; the connect is bounded by
// kTcpConnectTimeoutMs and its failures say why in the system's words; a peer's close is heard
// with its last bytes and leaves the link closed; a link that is closed or failed waits out the
// deadlines it is given.
class FiberTcpLink final : public Link {
public:
    // On the loop of the fiber that makes it, or, made outside any fiber, on a loop of its own
    // that waits on the calling thread. Use it only on the fiber or thread that made it.
    explicit FiberTcpLink(Clock& clock);
    // On a fiber of `loop` (or on the thread that owns `loop` while it carries no fibers).
    FiberTcpLink(FiberLoop& loop, Clock& clock);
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
    static FiberLoop& CallersLoop(std::unique_ptr<FiberLoop>& own);

    bool connectTo(std::uint32_t address, std::uint16_t port);
    // Pauses until the deadline on the link's clock (plus the millisecond that makes a wait
    // that times out end the exchange), or a stop.
    void waitOut(std::int64_t deadlineMs);
    // Pauses for `events` on the socket until `deadlineMs` on the link's clock.
    bool waitFor(std::uint32_t events, std::int64_t deadlineMs);

    std::unique_ptr<FiberLoop> ownLoop_; // made only outside a fiber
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
