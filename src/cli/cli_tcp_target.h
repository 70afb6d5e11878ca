#pragma once

// What --tcp HOST[:PORT] names: the address and port texts the TCP link takes.
#include <QString>

namespace uprovia::cli {

struct TcpTarget {
    QString address; // an IPv4 address as the TCP link reads it
    QString port;    // as given, 5003 when none is
    QString problem; // set when the text names no usable device; a usage error
};

// HOST is an IPv4 address in any form the window's address box takes, or a host name, which
// is resolved once (within 3 s) to its first IPv4 address. IPv6 addresses are refused: the
// TCP link reaches devices over IPv4 only. PORT is a number from 1 to 65535.
TcpTarget FindTcpTarget(const QString& text);

} // namespace uprovia::cli
