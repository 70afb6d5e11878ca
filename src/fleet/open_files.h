#pragma once

// File descriptors for a run over many lines: each running line holds its socket or serial
// port, and a line on a thread of its own also the thread's wake-up descriptors, all at once. The
// soft limit is often 1024 while the hard one allows far more, so a run raises the soft limit
// first, and refuses before touching any device when even the hard limit is too few.
#include "link/open_file_limit.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace uprovia {

// Descriptors beside the lines: standard streams, the report, the trace, the event loop.
inline constexpr std::uint64_t kFilesBesideLines = 32;
// Per line running on a thread of its own: its socket or port, what its waits use (a serial
// port's stop descriptor; a TCP line's own loop, its epoll and wake descriptors), its thread's
// event descriptor, and one to spare for the moment a reconnect opens the next socket before
// the old one is gone.
inline constexpr std::uint64_t kFilesPerThreadLine = 5;
// Per TCP line carried by a fiber: its socket and the one to spare (the loop's own descriptors
// are among those beside the lines).
inline constexpr std::uint64_t kFilesPerFiberLine = 2;

// About how many descriptors a run needs with these many lines open at once.
std::uint64_t FilesNeeded(std::size_t threadLines, std::size_t fiberLines);

// Why a run with these many lines at once cannot go on under the limit; nullopt when it can.
// The --jobs it proposes counts every line at the dearer kind's cost among those it has.
std::optional<QString> WhyTooFewFiles(std::size_t threadLines, std::size_t fiberLines,
                                      std::uint64_t limit);

} // namespace uprovia
