/*
 * Reads the TCP peer from a link's settings, then starts and finishes a non-blocking IPv4 connect
 * so that each caller can wait on the socket in its own way.
 */
#include "link/tcp_connect.h"

#include "link/net_address.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace uprovia {

// *problem is written only when the address is rejected, but it must not be null then.
std::optional<TcpPeer> ReadTcpPeer(const LinkSettings& settings, QString* problem) {
    TcpPeer peer;
    peer.address = ParseInetAddr(settings.NetIP.toLatin1());
    peer.port = ParseNetPort(settings.NetPort.toLatin1());
    // 255.255.255.255 is what a rejected address text becomes; no TCP peer can have it.
    if (peer.address == kInetNone) {
        *problem = QStringLiteral("not an IPv4 address");
        return std::nullopt;
    }
    if (!settings.NetLine.isEmpty()) {
        peer.farLine = ParseLineSettings(settings.NetLine.toLatin1());
    }
    return peer;
}

#ifdef Q_OS_UNIX

StartedConnect StartTcpConnect(std::uint32_t address, std::uint16_t port) {
    StartedConnect started;
    // The socket is non-blocking from the start, so connect returns at once, usually with
    // EINPROGRESS.
    started.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (started.fd < 0) {
        started.error = errno;
        return started;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    // Host to network order: port 502 (0x01F6) goes out as the bytes 0x01 then 0xF6.
    peer.sin_addr.s_addr = htonl(address);
    // On a failed connect the descriptor is still returned, and the caller then owns closing it.
    if (::connect(started.fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        started.error = errno;
    }
    return started;
}

int FinishedConnectError(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR gives the connect's pending error; if the query itself fails, its own errno is
    // reported instead.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
    }
    return error;
}

#endif

} // namespace uprovia
