#pragma once

// What --tcp HOST[:PORT] (or tcp= in a targets list) names: the address and port texts the TCP
// link takes.
#include <QString>

namespace uprovia {

struct TcpTarget {
    QString address; // an IPv4 address as the TCP link reads it
    QString port;    // as given, 5003 when none is
    QString problem; // set when the text names no usable device; a usage error
};

// HOST is an IPv4 address in any form the window's address box takes, or a host name, which
// is resolved once (within 3 s) to its first IPv4 address. IPv6 addresses are refused: the
// TCP link reaches devices over IPv4 only. PORT is a number from 1 to 65535.
TcpTarget FindTcpTarget(const QString& text);

// A TCP port as a target names it: decimal digits only, 1 to 65535, at most five of them (the
// link would read "70000" as 4464 and "abc" as 0).
bool IsTcpPort(const QString& text);

// "HOST[:PORT]" cut at its last colon; the port is 5003 when none is given.
struct HostAndPort {
    QString host;
    QString port;
};
HostAndPort SplitHostAndPort(const QString& text);

} // namespace uprovia
