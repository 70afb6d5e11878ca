/*
 * Builds the TCP link chosen at compile time: the fiber-loop link on Linux, the Qt-based link
 * elsewhere.
 */
#include "any_link/make_tcp_link.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include "fibers/fiber_tcp_link.h"
#else
#include "link/qt_tcp_link.h"
#endif

namespace uprovia {

std::unique_ptr<Link> MakeTcpLink(Clock& clock) {
#ifdef Q_OS_LINUX
    return std::make_unique<FiberTcpLink>(clock);
#else
    return std::make_unique<QtTcpLink>(clock);
#endif
}

} // namespace uprovia
