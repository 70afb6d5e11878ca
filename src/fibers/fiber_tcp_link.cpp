#include "fibers/fiber_tcp_link.h"

#include "fibers/fiber_loop.h"
#include "link/clock.h"
#include "link/tcp_connect.h"

#include <cerrno>
#include <chrono>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace uprovia {
namespace {

// A reply is a few hundred bytes at most; what does not fit comes with the next read.
constexpr std::size_t kReadBytes = 4096;
// As long as a blocking send would wait for room in a full send buffer.
constexpr std::int64_t kSendWaitMs = 1000;

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

FiberLoop& FiberTcpLink::CallersLoop(std::unique_ptr<FiberLoop>& own) {
    if (FiberLoop* const fibers = FiberLoop::current()) {
        return *fibers;
    }
    own = std::make_unique<FiberLoop>();
    return *own;
}

FiberTcpLink::FiberTcpLink(Clock& clock) : loop_(CallersLoop(ownLoop_)), clock_(clock) {}

FiberTcpLink::FiberTcpLink(FiberLoop& loop, Clock& clock) : loop_(loop), clock_(clock) {}

FiberTcpLink::~FiberTcpLink() {
    close();
}

bool FiberTcpLink::open(LinkKind kind, const LinkSettings& settings) {
    close(); // a connection still open is released first
    if (kind != LinkKind::Tcp) {
        openError_ = QStringLiteral("not a TCP line");
        return false;
    }
    const std::optional<TcpPeer> peer = ReadTcpPeer(settings, &openError_);
    if (!peer) {
        return false;
    }
    if (!loop_.usable()) {
        openError_ = qt_error_string(loop_.refusedError());
        return false;
    }
    if (!connectTo(peer->address, peer->port)) {
        close();
        return false;
    }
    openError_.clear();
    mayBeReadable_ = true;
    farLine_ = peer->farLine;
    const int noDelay = 1; // a request is one small frame: send it now, not with the next
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return true;
}

bool FiberTcpLink::connectTo(std::uint32_t address, std::uint16_t port) {
    const StartedConnect started = StartTcpConnect(address, port);
    if (started.fd < 0) {
        openError_ = qt_error_string(started.error);
        return false;
    }
    fd_ = started.fd;
    if (!loop_.watch(fd_)) {
        openError_ = qt_error_string(errno);
        return false;
    }
    int error = started.error;
    if (error == EINPROGRESS) {
        switch (loop_.wait(fd_, EPOLLOUT,
                           std::chrono::steady_clock::now() +
                               std::chrono::milliseconds(kTcpConnectTimeoutMs),
                           stop_)) {
        case FiberLoop::Woke::Stopped:
            openError_ = QStringLiteral("stopped while connecting");
            return false;
        case FiberLoop::Woke::TimedOut:
            openError_ = QStringLiteral("Socket operation timed out");
            return false;
        case FiberLoop::Woke::Ready:
            break;
        }
        error = FinishedConnectError(fd_);
    }
    if (error != 0) {
        openError_ = qt_error_string(error);
        return false;
    }
    return true;
}

void FiberTcpLink::close() {
    if (fd_ >= 0) {
        ::close(fd_); // also ends its watch by the loop
        fd_ = -1;
    }
}

std::optional<LineSettings> FiberTcpLink::lineInForce() const {
    return isOpen() ? farLine_ : std::nullopt;
}

// Reads what has arrived until the socket has nothing more, without waiting. A peer that has
// closed leaves the link closed, as a read would find it. The read is skipped when the socket was
// last found empty and the loop has heard nothing since: a late reply that came after its
// exchange gave up is news by now, the loop having waited since (between a step's attempts
// through the pause, on a thread outside any fiber through takeNews itself). What the news
// cannot hold is a reply that comes in the same pass of the loop's fibers, as one that comes
// just after the discard.
std::size_t FiberTcpLink::discardPending() {
    if (fd_ >= 0 && !mayBeReadable_ && !loop_.takeNews(EPOLLIN)) {
        return 0; // nothing came since the socket was last found empty
    }
    std::size_t dropped = 0;
    char bytes[kReadBytes];
    while (fd_ >= 0) {
        const auto got = ::recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
        if (got > 0) {
            dropped += static_cast<std::size_t>(got);
            loop_.takeTurn(); // a peer that never stops sending must not hold the loop
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && WouldBlock(errno)) {
            mayBeReadable_ = false;
            return dropped;
        }
        close();
    }
    return dropped;
}

bool FiberTcpLink::write(const QByteArray& frame) {
    const std::int64_t deadline = clock_.nowMs() + kSendWaitMs;
    qsizetype sent = 0;
    while (sent < frame.size()) {
        if (fd_ < 0) {
            return false;
        }
        const auto wrote =
            ::send(fd_, frame.constData() + sent, static_cast<std::size_t>(frame.size() - sent),
                   MSG_DONTWAIT | MSG_NOSIGNAL);
        if (wrote > 0) {
            sent += wrote;
            loop_.takeTurn();
        } else if (wrote < 0 && errno == EINTR) {
            continue;
        } else if (wrote < 0 && WouldBlock(errno)) {
            if (!waitFor(EPOLLOUT, deadline)) {
                return false;
            }
        } else {
            close(); // the peer is gone
            return false;
        }
    }
    return true;
}

bool FiberTcpLink::waitFor(std::uint32_t events, std::int64_t deadlineMs) {
    const std::int64_t left = deadlineMs - clock_.nowMs();
    if (left < 0) {
        return false;
    }
    return loop_.wait(fd_, events,
                      std::chrono::steady_clock::now() + std::chrono::milliseconds(left),
                      stop_) == FiberLoop::Woke::Ready;
}

void FiberTcpLink::waitOut(std::int64_t deadlineMs) {
    const std::int64_t left = deadlineMs + 1 - clock_.nowMs();
    if (left > 0) {
        loop_.wait(-1, 0, std::chrono::steady_clock::now() + std::chrono::milliseconds(left),
                   stop_);
    }
}

QByteArray FiberTcpLink::readUntil(std::int64_t deadlineMs) {
    for (;;) {
        if (fd_ < 0) {
            waitOut(deadlineMs);
            return {};
        }
        if (!mayBeReadable_ && loop_.takeNews(EPOLLIN)) {
            mayBeReadable_ = true;
        }
        if (mayBeReadable_) {
            char bytes[kReadBytes];
            const auto got = ::recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
            if (got > 0) {
                // A read that did not fill the buffer took all there was: whatever comes after
                // it, and a close that came with it, is news the loop hears.
                mayBeReadable_ = got == static_cast<ssize_t>(sizeof bytes);
                loop_.takeTurn();
                return QByteArray(bytes, got);
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got == 0 || !WouldBlock(errno)) {
                close(); // the peer closed or the connection broke
                continue;
            }
            mayBeReadable_ = false;
        }
        const std::int64_t left = deadlineMs - clock_.nowMs();
        if (left < 0 || stop_.stop_requested()) {
            return {};
        }
        // One millisecond past the deadline, so a wait that times out ends the exchange.
        switch (loop_.wait(fd_, EPOLLIN,
                           std::chrono::steady_clock::now() + std::chrono::milliseconds(left + 1),
                           stop_)) {
        case FiberLoop::Woke::Stopped:
            return {};
        case FiberLoop::Woke::Ready:
            mayBeReadable_ = true;
            break;
        case FiberLoop::Woke::TimedOut:
            break;
        }
    }
}

} // namespace uprovia
