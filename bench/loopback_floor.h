#pragma once

#include <optional>

namespace uprovia::bench {

// The least time this machine's loopback TCP needs for a fleet's exchanges, with bare sockets
// and no protocol: `connections` connections from this process, each sending `rounds` requests
// of `requestBytes` one after the other, every one answered with `replyBytes` by a child
// process, as the simulator answers the station. Seconds from the first request to the last
// reply; nothing when the sockets or the child could not be had.
std::optional<double> BareExchangeSeconds(int connections, int rounds, int requestBytes,
                                          int replyBytes);

} // namespace uprovia::bench
