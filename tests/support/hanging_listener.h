#pragma once

// A listening socket on 127.0.0.1 whose backlog is full: a connect to it gets no answer to its
// SYN and waits for the station's own connect time-out.
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace uprovia::testing {

class HangingListener {
public:
    HangingListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        // The one connection a backlog of 0 holds, never accepted.
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (filler_ < 0 ||
            ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            port_ = 0;
        }
    }
    ~HangingListener() {
        for (const int fd : {filler_, listener_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    HangingListener(const HangingListener&) = delete;
    HangingListener& operator=(const HangingListener&) = delete;

    // 0 when the listener could not be set up.
    quint16 port() const { return port_; }

private:
    int listener_ = -1;
    int filler_ = -1;
    quint16 port_ = 0;
};

} // namespace uprovia::testing
