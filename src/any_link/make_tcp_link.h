#pragma once

#include "link/link.h"

#include <memory>

namespace uprovia {

class Clock;

// The station's TCP link for the caller's thread or fiber: on Linux the fiber loop's
// (fibers/fiber_tcp_link.h) for every TCP device, elsewhere the Qt fallback
// (link/qt_tcp_link.h). The one place that chooses.
std::unique_ptr<Link> MakeTcpLink(Clock& clock);

} // namespace uprovia
