#pragma once

// Whether a path the station reads or writes names a regular file. A FIFO nobody writes blocks
// a read forever, one nobody reads blocks a write, /dev/zero never ends and a terminal takes
// lines meant for a file: such a path is refused before any device is touched.
#include <QString>

#include <optional>

namespace uprovia {

// Why `path` cannot be read as a file ("is a FIFO, not a regular file", "does not exist");
// nullopt when it is a regular file (links followed).
std::optional<QString> WhyNotAFileToRead(const QString& path);

// Why `path` cannot be written as a file; a path that does not exist yet is fine.
std::optional<QString> WhyNotAFileToWrite(const QString& path);

} // namespace uprovia
