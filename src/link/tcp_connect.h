#pragma once

// The start and the end of a TCP connect on a non-blocking descriptor, for the links that
// wait for it their own way (a pause on the fiber loop, or the fallback's stop-aware poll).
#include "link/line_settings.h"
#include "link/link.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace uprovia {

// Bound on the TCP connect: without one an unreachable address would hold the step for the
// platform's own time-out, about two minutes.
inline constexpr int kTcpConnectTimeoutMs = 3000;

// What a TCP link's settings name: the peer (host byte order) and the serial line behind a
// serial device server, when named.
struct TcpPeer {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    std::optional<LineSettings> farLine;
};

// The peer as the TCP links read the settings; nullopt with the reason in *problem for an
// address text that is no IPv4 address.
std::optional<TcpPeer> ReadTcpPeer(const LinkSettings& settings, QString* problem);

struct StartedConnect {
    int fd = -1;   // non-blocking; -1 when no socket could be made (then error says why)
    int error = 0; // the connect's errno: 0 connected, EINPROGRESS under way, else it failed
};

// The address and port in host byte order.
StartedConnect StartTcpConnect(std::uint32_t address, std::uint16_t port);
// Once the descriptor is writable: 0 when the connect succeeded, else its errno.
int FinishedConnectError(int fd);

} // namespace uprovia
