#include "link/host_lookup.h"

#include <QUrl>
#include <QtEndian>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace uprovia {
namespace {

// What the resolver thread hands back. Shared, because the thread may outlive the wait.
struct Answer {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int error = 0;                     // getaddrinfo's code; 0 when it found addresses
    bool anyAddress = false;           // it found some address, IPv4 or not
    std::optional<std::uint32_t> ipv4; // the first IPv4 one
};

void Resolve(const QByteArray& name, const std::shared_ptr<Answer>& answer) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC; // so a name with IPv6 addresses only is told from an unknown one
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
    std::optional<std::uint32_t> ipv4;
    bool anyAddress = false;
    for (const addrinfo* entry = error == 0 ? found : nullptr; entry != nullptr;
         entry = entry->ai_next) {
        anyAddress = true;
        if (entry->ai_family == AF_INET && !ipv4) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            ipv4 = qFromBigEndian<std::uint32_t>(address->sin_addr.s_addr);
        }
    }
    if (found != nullptr) {
        ::freeaddrinfo(found);
    }
    const std::lock_guard lock(answer->mutex);
    answer->error = error;
    answer->anyAddress = anyAddress;
    answer->ipv4 = ipv4;
    answer->finished = true;
    answer->done.notify_all();
}

} // namespace

HostLookup LookUpIpv4(const QString& host, std::chrono::milliseconds bound) {
    // International names go to the resolver in their ASCII form.
    const QByteArray name = QUrl::toAce(host);
    if (name.isEmpty()) {
        return {std::nullopt, QStringLiteral("\"%1\" is not a host name").arg(host)};
    }
#ifdef Q_OS_WIN
    static const bool kSocketsReady = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    static_cast<void>(kSocketsReady);
#endif

    // getaddrinfo cannot be cancelled and may wait far longer than the bound (several DNS
    // servers, each with retries), so it runs on a thread of its own that nobody joins.
    auto answer = std::make_shared<Answer>();
    std::thread(Resolve, name, answer).detach();
    std::unique_lock lock(answer->mutex);
    if (!answer->done.wait_for(lock, bound, [&] { return answer->finished; })) {
        return {std::nullopt, QStringLiteral("host \"%1\" was not resolved within %2 s")
                                  .arg(host)
                                  .arg(bound.count() / 1000.0)};
    }
    if (answer->ipv4) {
        return {answer->ipv4, {}};
    }
    if (answer->anyAddress) {
        return {std::nullopt,
                QStringLiteral("host \"%1\" has no IPv4 address, and the TCP link takes IPv4 only")
                    .arg(host)};
    }
    return {std::nullopt, QStringLiteral("host \"%1\" cannot be resolved: %2")
                              .arg(host, QString::fromLocal8Bit(::gai_strerror(answer->error)))};
}

} // namespace uprovia
