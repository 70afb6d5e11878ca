/*
 * Estimates how many descriptors a run needs for its lines at once and, when the limit is too low,
 * builds a refusal that proposes a --jobs that fits.
 */
#include "fleet/open_files.h"

#include <algorithm>

namespace uprovia {

std::uint64_t FilesNeeded(std::size_t threadLines, std::size_t fiberLines) {
    return kFilesBesideLines + kFilesPerThreadLine * static_cast<std::uint64_t>(threadLines) +
           kFilesPerFiberLine * static_cast<std::uint64_t>(fiberLines);
}

std::optional<QString> WhyTooFewFiles(std::size_t threadLines, std::size_t fiberLines,
                                      std::uint64_t limit) {
    const std::uint64_t needed = FilesNeeded(threadLines, fiberLines);
    if (needed <= limit) {
        return std::nullopt;
    }
    // One thread line makes every line count at the thread cost. With 300 thread lines and limit
    // 1024: 32 + 1500 = 1532 needed; proposed --jobs (1024 − 32) / 5 = 198.
    const std::uint64_t perLine = threadLines > 0 ? kFilesPerThreadLine : kFilesPerFiberLine;
    // The proposal is at least 1, even when the limit is no more than the 32 beside the lines.
    return QStringLiteral("%1 lines at once need about %2 open files, but this process may "
                          "open only %3 (the hard limit); raise it (ulimit -Hn) or run fewer "
                          "lines at once with --jobs %4")
        .arg(threadLines + fiberLines)
        .arg(needed)
        .arg(limit)
        .arg(std::max<std::uint64_t>(
            1, limit > kFilesBesideLines ? (limit - kFilesBesideLines) / perLine : 0));
}

} // namespace uprovia
