/*
 * Measures bare loopback TCP round trips. A forked child accepts every connection and answers each
 * whole request with a fixed reply. The parent connects, sends the first request on every socket,
 * and sends each next request only once the previous reply has fully arrived. Both sides wait on
 * epoll. The parent times from the first send until every connection has finished its rounds, then
 * closes its sockets so the child sees end of stream and exits; after a failure it kills the child
 * instead.
 */
#include "loopback_floor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <vector>

namespace uprovia::bench {
namespace {

// The most epoll events handled per wait on either side; any further ready sockets come back from
// later waits.
constexpr int kBatch = 256;

void NoDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool SendAll(int fd, const std::vector<char>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// What the child needs, allocated before the fork: the benchmark has other threads, and one
// of them may hold the allocator's lock at the moment of the fork.
struct Answering {
    Answering(int connections, int replyBytes)
        : pending(static_cast<std::size_t>(connections), 0),
          reply(static_cast<std::size_t>(replyBytes), 'R'), chunk(4096) {}
    std::vector<int> pending; // request bytes of each connection not answered yet
    std::vector<char> reply;
    std::vector<char> chunk;
};

// The child: accepts every connection, then answers each whole request until all are closed.
[[noreturn]] void Answer(int listener, int connections, int requestBytes, Answering& answering) {
    const int epoll = ::epoll_create1(0);
    std::vector<int>& pending = answering.pending;
    for (int k = 0; k < connections; ++k) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0 || epoll < 0) {
            ::_exit(1);
        }
        NoDelay(fd);
        epoll_event event{};
        event.events = EPOLLIN;
        // Packs the connection index into the high 32 bits and the descriptor into the low 32, so
        // one event gives both the socket and its pending-bytes slot.
        event.data.u64 = (static_cast<std::uint64_t>(k) << 32U) | static_cast<std::uint32_t>(fd);
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
    }
    const std::vector<char>& reply = answering.reply;
    std::vector<char>& chunk = answering.chunk;
    int open = connections;
    epoll_event events[kBatch];
    while (open > 0) {
        const int ready = ::epoll_wait(epoll, events, kBatch, -1);
        for (int i = 0; i < ready; ++i) {
            const auto fd = static_cast<int>(events[i].data.u64 & 0xFFFFFFFFU);
            int& got = pending[events[i].data.u64 >> 32U];
            const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
            if (n <= 0) {
                // A would-block or interrupted read leaves the connection open; zero bytes or any
                // other error counts it as closed.
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                    continue;
                }
                ::close(fd);
                --open;
                continue;
            }
            // Sends one reply for each whole request received. With 100-byte requests, reads of 60
            // and then 150 bytes total 210, so two replies go out and 10 bytes carry over.
            for (got += static_cast<int>(n); got >= requestBytes; got -= requestBytes) {
                SendAll(fd, reply);
            }
        }
    }
    ::_exit(0);
}

} // namespace

std::optional<double> BareExchangeSeconds(int connections, int rounds, int requestBytes,
                                          int replyBytes) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 lets the kernel pick a free port; getsockname writes that port back into
    // address, which the clients then connect to.
    socklen_t length = sizeof address;
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, connections) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) {
            ::close(listener);
        }
        return std::nullopt;
    }
    Answering answering(connections, replyBytes);
    const pid_t child = ::fork();
    if (child == 0) {
        Answer(listener, connections, requestBytes, answering);
    }
    ::close(listener);
    if (child < 0) {
        return std::nullopt;
    }
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<int> sockets;
    bool ready = epoll >= 0;
    // A failed connect stops the loop, but a socket that was created is still kept so that it gets
    // closed afterwards.
    for (int k = 0; ready && k < connections; ++k) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ready = fd >= 0 &&
                ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) {
            sockets.push_back(fd);
            NoDelay(fd);
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u32 = static_cast<std::uint32_t>(k);
            ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
        }
    }
    std::optional<double> seconds;
    if (ready) {
        const std::vector<char> request(static_cast<std::size_t>(requestBytes), 'Q');
        std::vector<int> left(sockets.size(), rounds);
        std::vector<int> got(sockets.size(), 0);
        std::vector<char> chunk(4096);
        const auto start = std::chrono::steady_clock::now();
        for (const int fd : sockets) {
            ready = ready && SendAll(fd, request);
        }
        int unfinished = connections;
        epoll_event events[kBatch];
        while (ready && unfinished > 0) {
            // A ten-second wait with no event, or an epoll error other than an interrupt, ends the
            // run as failed.
            const int count = ::epoll_wait(epoll, events, kBatch, 10000);
            ready = count > 0 || (count < 0 && errno == EINTR);
            for (int i = 0; i < count; ++i) {
                const std::uint32_t k = events[i].data.u32;
                const ssize_t n = ::recv(sockets[k], chunk.data(), chunk.size(), 0);
                if (n <= 0) {
                    // End of stream or a hard error on any socket fails the run; only would-block
                    // and interrupted reads are tolerated.
                    ready = ready && n < 0 && (errno == EAGAIN || errno == EINTR);
                    continue;
                }
                got[k] += static_cast<int>(n);
                if (got[k] < replyBytes) {
                    continue;
                }
                // Bytes past a full reply stay counted toward the next one.
                got[k] -= replyBytes;
                if (--left[k] == 0) {
                    --unfinished;
                } else {
                    ready = SendAll(sockets[k], request);
                }
            }
        }
        if (ready) {
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    for (const int fd : sockets) {
        ::close(fd);
    }
    if (epoll >= 0) {
        ::close(epoll);
    }
    // On failure the child may still be blocked, for example in accept for connections that were
    // never made, so it is killed before being reaped.
    if (!ready || sockets.size() != static_cast<std::size_t>(connections)) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return seconds;
}

} // namespace uprovia::bench
