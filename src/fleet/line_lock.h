#pragma once

// One station at a time on a physical line. Two stations (two command-line runs, a window and
// a script) writing to one device at once interleave their frames: the second's image lands
// over the first's. Before a line is opened its station takes an exclusive lock named after
// the line in a lock folder shared by every station on the machine, and holds it until the
// line's last device ends. The lock is flock(2)'s: the system lets it go when the process ends,
// however it ends, so a station that crashed never leaves a line locked.
#include "fleet/lock_folder.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace uprovia {

// The lock file of the line with bus key `busKey` ("serial:/dev/ttyUSB0", "tcp:10.0.0.5:5003"):
// the key percent-encoded, so that two lines never share a file and the name says the line.
QString LineLockPath(const QString& folder, const QString& busKey);

// A held line lock; released when destroyed.
class LineLock {
public:
    LineLock(LineLock&& other) noexcept;
    LineLock& operator=(LineLock&& other) noexcept;
    LineLock(const LineLock&) = delete;
    LineLock& operator=(const LineLock&) = delete;
    ~LineLock();

    // Takes the line's lock without waiting, in a folder checked first (WhyNoLockFolder). The
    // lock, or why not: "held by another station: process 4711 on host station-2 (lock ...)"
    // when another station has it; what is in the lock file's place and what the operator can
    // do about it when the file cannot be trusted (another user's, a FIFO, a folder, a link).
    static std::variant<LineLock, QString> take(const QString& folder, const QString& busKey);

private:
    LineLock(int fd, QByteArray path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    QByteArray path_; // the lock file's name, removed with the lock when it is this user's
};

} // namespace uprovia
