#pragma once

// Host names for a TCP link: looked up once through the system resolver, within a bound.
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace uprovia {

struct HostLookup {
    std::optional<std::uint32_t> ipv4; // the first IPv4 address, in host byte order
    QString problem;                   // why there is none; names the host
};

// The first IPv4 address the resolver gives for `host`. A resolver that has not answered
// within `bound` is left behind (it cannot be cancelled) and the lookup fails.
HostLookup LookUpIpv4(const QString& host, std::chrono::milliseconds bound);

} // namespace uprovia
