#pragma once

// One station at a time on a physical line. Two stations (two command-line runs, a window and
// a script) writing to one device at once interleave their frames: the second's image lands
// over the first's. Before a line is opened its station takes an exclusive lock named after
// the line in a lock folder shared by every station on the machine, and holds it until the
// line's last device ends. The lock is flock(2)'s: the system lets it go when the process ends,
// however it ends, so a station that crashed never leaves a line locked.
#include <QString>

#include <optional>
#include <variant>

namespace uprovia {

// Where lines are locked without --lock-dir: $UPROVIA_LOCK_DIR when set, else
// /run/lock/uprovia, the machine's lock folder
// (every user's stations see each other's locks there), made world-writable and sticky like
// /run/lock itself; where that cannot be made, the user's runtime folder.
QString DefaultLockFolder();

// Why `folder` cannot hold line locks (made when missing); nullopt when it can.
std::optional<QString> WhyNoLockFolder(const QString& folder);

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

    // Takes the line's lock without waiting. The lock, or why not: "held by process 4711 on
    // host station-2 (lock /run/lock/uprovia/...)" when another station has it, the system's
    // reason when the file cannot be used.
    static std::variant<LineLock, QString> take(const QString& folder, const QString& busKey);

private:
    explicit LineLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace uprovia
