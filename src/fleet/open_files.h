#pragma once

// File descriptors for a run over many lines: each running line holds its socket or serial
// port and its worker thread's wake-up descriptor, all at once. The soft limit is often 1024
// while the hard one allows far more, so a run raises the soft limit first, and refuses before
// touching any device when even the hard limit is too few.
#include <QString>

#include <cstdint>
#include <optional>

namespace uprovia {

// Descriptors beside the lines: standard streams, the report, the trace, the event loop.
inline constexpr std::uint64_t kFilesBesideLines = 32;
// Per running line: its socket or port, the descriptor a stop wakes its waits with, its thread's
// event descriptor, and one to spare for the moment a reconnect opens the next socket before the
// old one is gone.
inline constexpr std::uint64_t kFilesPerLine = 4;

// About how many descriptors a run with this many lines open at once needs.
std::uint64_t FilesNeeded(std::size_t runningLines);

// Raises the soft limit on open files to the hard one; returns the limit in force after it.
// Calling it again only reads the limit.
std::uint64_t RaiseOpenFileLimit();

// Why a run with this many lines at once cannot go on under the limit; nullopt when it can.
std::optional<QString> WhyTooFewFiles(std::size_t runningLines, std::uint64_t limit);

} // namespace uprovia
