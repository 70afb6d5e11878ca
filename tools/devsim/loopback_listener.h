#pragma once

#include <cstdint>

namespace uprovia::devsim {

// A TCP socket listening on 127.0.0.1:port (0: a port the system picks), address reuse on as
// a QTcpServer on Unix has it; `socketFlags` adds to SOCK_STREAM | SOCK_CLOEXEC (say,
// SOCK_NONBLOCK). -1 when the port cannot be had.
int ListenOnLoopback(std::uint16_t port, int backlog, int socketFlags = 0);

} // namespace uprovia::devsim
