/*
 * Runs the simulated device behind a TCP listener on loopback, in a thread of its own. start opens
 * the listener, reads back the port it got and launches the thread. run polls the wake pipe, the
 * listener and the current client, cuts the received bytes into requests, hands each to the server
 * and sends the answer through SendReply. A new connection replaces the current client. A hang-up
 * answer sets a flag so that the station's next bytes reset the connection instead of being
 * handled. stop wakes and joins the thread before it closes any socket.
 */
#include "tcp_transport.h"

#include "link/clock.h"

#include "devsim_server.h"
#include "loopback_listener.h"
#include "request_splitter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace uprovia::devsim {

TcpTransport::~TcpTransport() {
    stop();
}

bool TcpTransport::start(std::uint16_t port) {
    listener_ = ListenOnLoopback(port, 4);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // getsockname reads back the port actually bound, which is how a start with port 0 learns the
    // port the system chose.
    if (listener_ < 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener_ >= 0) {
            ::close(listener_);
        }
        listener_ = -1;
        return false;
    }
    port_ = ntohs(address.sin_port);
    // The thread uses this object's sockets and pipe, so stop, which the destructor also calls,
    // must join it before they close.
    thread_ = std::thread([this] {
        UsePreciseTimers(); // replies leave when their last byte would have crossed the wire
        run();
    });
    return true;
}

void TcpTransport::stop() {
    if (thread_.joinable()) {
        wake_.wake();
        thread_.join();
    }
    dropClient(false);
    if (listener_ >= 0) {
        ::close(listener_);
        listener_ = -1;
    }
}

void TcpTransport::dropClient(bool reset) {
    if (client_ < 0) {
        return;
    }
    if (reset) {
        // Linger 0: the close sends RST, as a device that loses power would.
        const linger abort{1, 0};
        ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(client_);
    client_ = -1;
}

void TcpTransport::run() {
    RequestSplitter splitter;
    bool hangUpPending = false;
    for (;;) {
        // The client slot is passed to poll only while a client is connected; with a count of 2
        // its -1 entry is ignored.
        pollfd fds[3] = {{wake_.readFd(), POLLIN, 0}, {listener_, POLLIN, 0}, {client_, POLLIN, 0}};
        if (::poll(fds, client_ >= 0 ? 3 : 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Any event on the wake pipe ends the thread, including an error event.
        if (fds[0].revents != 0) {
            return;
        }
        if (fds[1].revents & POLLIN) {
            const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0) {
                // The connection being replaced closes normally, with no RST, and half-split input
                // from it is discarded.
                dropClient(false);
                client_ = accepted;
                const int on = 1;
                ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                splitter.reset();
            }
            continue;
        }
        if (client_ < 0 || fds[2].revents == 0) {
            continue;
        }
        char chunk[4096];
        const auto n = ::recv(client_, chunk, sizeof chunk, 0);
        // A return of 0 means the station closed its end; any error other than EINTR is handled
        // the same way.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            dropClient(false); // the station closed; the device waits for the next connection
            splitter.reset();
            continue;
        }
        // The bytes in this chunk are discarded unanswered.
        if (hangUpPending) {
            // The station has taken the last reply and sends again: reset the connection.
            hangUpPending = false;
            dropClient(true);
            splitter.reset();
            continue;
        }
        // feed may yield no request, one or several from a chunk; an unfinished request stays in
        // the splitter until more bytes arrive.
        for (const Request& request : splitter.feed(QByteArrayView(chunk, n))) {
            const SteadyTime taken = std::chrono::steady_clock::now();
            const DeviceAnswer answer = server_.handle(request, 0);
            // TCP has no line speed: a rate that follows the line does not pace here.
            const int wireBaud = server_.faults().wireRate.pacingBaud(0);
            if (!answer.reply.isEmpty() &&
                !SendReply(client_, answer.reply, request.wireBytes, wireBaud, server_.faults(),
                           answer.lateMs, wake_, taken)) {
                // A failed send caused by stop ends the thread. Otherwise the write failed: the
                // client is dropped and any remaining requests from this chunk go unanswered.
                if (wake_.woken()) {
                    return;
                }
                dropClient(false);
                break;
            }
            // A hang-up from any request in the chunk arms the reset.
            hangUpPending = hangUpPending || answer.hangUp;
        }
    }
}

} // namespace uprovia::devsim
