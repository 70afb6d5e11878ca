#include "fleet/tcp_target.h"

#include "link/host_lookup.h"
#include "link/net_address.h"

#include <QHostAddress>

#include <chrono>

namespace uprovia {
namespace {

constexpr std::chrono::milliseconds kLookupBound{3000};

} // namespace

bool IsTcpPort(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    // Leading zeros are the number's ("05003" is 5003, as the link reads it); past them five
    // digits at most.
    qsizetype first = 0;
    while (first + 1 < text.size() && text[first] == u'0') {
        ++first;
    }
    if (text.size() - first > 5) {
        return false;
    }
    const int port = text.mid(first).toInt();
    return port >= 1 && port <= 65535;
}

HostAndPort SplitHostAndPort(const QString& text) {
    const qsizetype colon = text.lastIndexOf(u':');
    return {.host = colon < 0 ? text : text.left(colon),
            .port = colon < 0 ? QStringLiteral("5003") : text.mid(colon + 1)};
}

TcpTarget FindTcpTarget(const QString& text) {
    TcpTarget target;
    // An IPv6 address has colons of its own ("::1", "[fe80::1]:5003").
    if (text.startsWith(u'[') || text.count(u':') > 1) {
        target.problem = QStringLiteral("\"%1\" is an IPv6 address; the TCP link takes an IPv4 "
                                        "address or a host name")
                             .arg(text);
        return target;
    }
    const auto [host, port] = SplitHostAndPort(text); // one colon at most, by now
    target.port = port;
    if (host.isEmpty()) {
        target.problem = QStringLiteral("--tcp needs a host: HOST[:PORT]");
        return target;
    }
    if (!IsTcpPort(target.port)) {
        target.problem = QStringLiteral("\"%1\" is not a TCP port: give a number from 1 to 65535")
                             .arg(target.port);
        return target;
    }

    // A dotted address goes to the link as typed, so it is read exactly as the window reads it.
    if (ParseInetAddr(host.toLatin1()) != kInetNone) {
        target.address = host;
        return target;
    }
    const HostLookup lookup = LookUpIpv4(host, kLookupBound);
    if (!lookup.ipv4) {
        target.problem = lookup.problem;
        return target;
    }
    target.address = QHostAddress(*lookup.ipv4).toString();
    return target;
}

} // namespace uprovia
