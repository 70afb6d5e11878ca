#include "link/qt_tcp_link.h"

#include "link/clock.h"
#include "link/tcp_connect.h"

#include <QHostAddress>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#else
// Only the Unix wait reads the events; elsewhere Qt's own blocking calls wait.
constexpr short POLLIN = 1;
constexpr short POLLOUT = 4;
#endif

namespace uprovia {

QtTcpLink::~QtTcpLink() {
    close();
}

bool QtTcpLink::open(LinkKind, const LinkSettings& settings) {
    close(); // a connection still open is released first
    const std::optional<TcpPeer> peer = ReadTcpPeer(settings, &openError_);
    if (!peer) {
        return false;
    }
    if (!connectTo(peer->address, peer->port)) {
        close();
        return false;
    }
    openError_.clear();
    farLine_ = peer->farLine;
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

#ifdef Q_OS_UNIX
// The connect runs on a descriptor of our own, so its wait is one that a stop ends at once; the
// connected descriptor then goes to the socket.
bool QtTcpLink::connectTo(std::uint32_t address, std::uint16_t port) {
    const StartedConnect started = StartTcpConnect(address, port);
    if (started.fd < 0) {
        openError_ = qt_error_string(started.error);
        return false;
    }
    const int fd = started.fd;
    int error = started.error;
    if (error == EINPROGRESS) {
        switch (wake_.wait(fd, POLLOUT, kTcpConnectTimeoutMs)) {
        case StopWake::Woke::Stopped:
            ::close(fd);
            openError_ = QStringLiteral("stopped while connecting");
            return false;
        case StopWake::Woke::TimedOut:
            ::close(fd);
            openError_ = QStringLiteral("Socket operation timed out");
            return false;
        case StopWake::Woke::Ready:
            break;
        }
        error = FinishedConnectError(fd);
    }
    if (error != 0) {
        ::close(fd);
        openError_ = qt_error_string(error);
        return false;
    }
    if (!socket_.setSocketDescriptor(fd)) {
        ::close(fd);
        openError_ = socket_.errorString();
        return false;
    }
    return true;
}
#else
bool QtTcpLink::connectTo(std::uint32_t address, std::uint16_t port) {
    socket_.connectToHost(QHostAddress(address), port);
    if (!socket_.waitForConnected(kTcpConnectTimeoutMs)) {
        openError_ = socket_.errorString();
        return false;
    }
    return true;
}
#endif

void QtTcpLink::close() {
    if (socket_.state() != QAbstractSocket::UnconnectedState) {
        socket_.abort();
    }
}

bool QtTcpLink::isOpen() const {
    return socket_.state() == QAbstractSocket::ConnectedState;
}

std::optional<LineSettings> QtTcpLink::lineInForce() const {
    return isOpen() ? farLine_ : std::nullopt;
}

// What Qt has buffered, then what the system holds for the socket: waitForReadyRead(0) takes
// in all that has arrived without waiting for more.
std::size_t QtTcpLink::discardPending() {
    if (!isOpen()) {
        return 0;
    }
    std::size_t dropped = static_cast<std::size_t>(socket_.readAll().size());
    if (socket_.waitForReadyRead(0)) {
        dropped += static_cast<std::size_t>(socket_.readAll().size());
    }
    return dropped;
}

bool QtTcpLink::write(const QByteArray& frame) {
    if (!isOpen() || socket_.write(frame) != frame.size()) {
        return false;
    }
    while (socket_.bytesToWrite() > 0) {
        if (!socket_.waitForBytesWritten(1000)) {
            return false;
        }
    }
    return true;
}

void QtTcpLink::waitOut(std::int64_t deadlineMs) {
    if (wake_.wait(-1, 0, deadlineMs + 1 - clock_.nowMs()) == StopWake::Woke::Ready) {
        clock_.sleepUntil(deadlineMs + 1);
    }
}

QByteArray QtTcpLink::readUntil(std::int64_t deadlineMs) {
    for (;;) {
        if (socket_.bytesAvailable() > 0) {
            return socket_.readAll();
        }
        const std::int64_t left = deadlineMs - clock_.nowMs();
        if (left < 0 || wake_.stopped()) {
            return {};
        }
        if (!isOpen()) {
            waitOut(deadlineMs);
            return {};
        }
        // One millisecond past the deadline, so a wait that times out ends the exchange.
        switch (wake_.wait(static_cast<int>(socket_.socketDescriptor()), POLLIN, left + 1)) {
        case StopWake::Woke::Stopped:
            return {};
        case StopWake::Woke::TimedOut:
            continue;
        case StopWake::Woke::Ready:
            break;
        }
        if (!socket_.waitForReadyRead(static_cast<int>(left) + 1) && !isOpen() &&
            socket_.bytesAvailable() == 0) {
            waitOut(deadlineMs);
            return {};
        }
    }
}

} // namespace uprovia
