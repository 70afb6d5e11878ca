#pragma once

#include "wire_pacing.h"

#include <cstdint>
#include <thread>

namespace uprovia::devsim {

class DevsimServer;

// The device behind a TCP server on 127.0.0.1. One connection at a time; a new connection
// replaces the old one, and the device keeps its state across connections because the
// connect recipes close and reopen the link.
class TcpTransport {
public:
    explicit TcpTransport(DevsimServer& server) : server_(server) {}
    ~TcpTransport();
    TcpTransport(const TcpTransport&) = delete;
    TcpTransport& operator=(const TcpTransport&) = delete;

    // Port 0 takes any free port; port() tells which.
    bool start(std::uint16_t port = 0);
    void stop();
    std::uint16_t port() const { return port_; }

private:
    void run();
    void dropClient(bool reset);

    DevsimServer& server_;
    int listener_ = -1;
    int client_ = -1;
    std::uint16_t port_ = 0;
    WakePipe wake_;
    std::thread thread_;
};

} // namespace uprovia::devsim
