#include "link/tcp_link.h"

#include "link/clock.h"
#include "link/net_address.h"

#include <QHostAddress>

namespace uprovia {

TcpLink::~TcpLink() {
    close();
}

bool TcpLink::open(LinkKind, const LinkSettings& settings) {
    close(); // a connection still open is released first
    const std::uint32_t address = ParseInetAddr(settings.NetIP.toLatin1());
    const std::uint16_t port = ParseNetPort(settings.NetPort.toLatin1());
    // 255.255.255.255 is what a rejected address text becomes; no TCP peer can have it.
    if (address == kInetNone) {
        openError_ = QStringLiteral("not an IPv4 address");
        return false;
    }
    socket_.connectToHost(QHostAddress(address), port);
    if (!socket_.waitForConnected(kTcpConnectTimeoutMs)) {
        const QString why = socket_.errorString();
        close();
        openError_ = why;
        return false;
    }
    openError_.clear();
    farLine_ =
        settings.NetLine.isEmpty() ? std::nullopt : ParseLineSettings(settings.NetLine.toLatin1());
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

void TcpLink::close() {
    if (socket_.state() != QAbstractSocket::UnconnectedState) {
        socket_.abort();
    }
}

bool TcpLink::isOpen() const {
    return socket_.state() == QAbstractSocket::ConnectedState;
}

std::optional<LineSettings> TcpLink::lineInForce() const {
    return isOpen() ? farLine_ : std::nullopt;
}

// What Qt has buffered, then what the system holds for the socket: waitForReadyRead(0) takes
// in all that has arrived without waiting for more.
void TcpLink::discardPending() {
    if (!isOpen()) {
        return;
    }
    socket_.readAll();
    if (socket_.waitForReadyRead(0)) {
        socket_.readAll();
    }
}

bool TcpLink::write(const QByteArray& frame) {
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

QByteArray TcpLink::readUntil(std::int64_t deadlineMs) {
    for (;;) {
        if (socket_.bytesAvailable() > 0) {
            return socket_.readAll();
        }
        const std::int64_t left = deadlineMs - clock_.nowMs();
        if (left < 0) {
            return {};
        }
        if (!isOpen()) {
            clock_.sleepUntil(deadlineMs + 1);
            return {};
        }
        // One millisecond past the deadline, so a wait that times out ends the exchange.
        if (!socket_.waitForReadyRead(static_cast<int>(left) + 1) && !isOpen() &&
            socket_.bytesAvailable() == 0) {
            clock_.sleepUntil(deadlineMs + 1);
            return {};
        }
    }
}

} // namespace uprovia
