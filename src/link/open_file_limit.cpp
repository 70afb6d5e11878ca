/*
 * Raises the soft open-file limit to the hard one and reports the limit then in force; UINT64_MAX
 * means no limit, and 0 means the limit could not be read.
 */
#include "link/open_file_limit.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace uprovia {

std::uint64_t RaiseOpenFileLimit() {
#ifndef Q_OS_UNIX
    return UINT64_MAX; // no such limit to raise
#else
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : limit.rlim_cur;
#endif
}

} // namespace uprovia
