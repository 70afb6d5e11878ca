#include "fleet/line_lock.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef Q_OS_UNIX
#include "link/file_owner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace uprovia {
namespace {

#ifdef Q_OS_UNIX
QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Lock files come and go with their holders: a take that keeps finding a file made or removed
// under it gives up after this many looks rather than spin.
constexpr int kTakeAttempts = 8;

// Who holds a lock, as the lock file tells the next station: "process 4711 (uprovia-cli) on
// host station-2".
QByteArray HolderText() {
    const QString program = QCoreApplication::applicationName();
    return QStringLiteral("process %1%2 on host %3\n")
        .arg(::getpid())
        .arg(program.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(program),
             QSysInfo::machineHostName())
        .toUtf8();
}

QString ReadHolder(int fd) {
    char text[256];
    const ssize_t got = ::pread(fd, text, sizeof text, 0);
    return got > 0 ? QString::fromUtf8(text, got).trimmed() : QString();
}

// Only this user's files and root's are trusted as locks: the owner of a file in the lock folder
// can remove it (the folder is sticky), and a lock on a removed file keeps nobody out.
bool Trusted(uid_t owner) {
    return owner == 0 || owner == ::geteuid();
}

QString WhoCanRemove(const QString& path, uid_t owner) {
    if (owner == ::geteuid()) {
        return QStringLiteral("you can remove it (rm -r \"%1\")").arg(path);
    }
    if (owner == 0) {
        return QStringLiteral("the site's admin can remove it");
    }
    return QStringLiteral("user %1 or the site's admin can remove it").arg(UserName(owner));
}

QString NotALockFile(const QString& path, const struct stat& status) {
    return QStringLiteral("in place of its lock file \"%1\" there is %2 of user %3, not a lock "
                          "file: %4")
        .arg(path, FileTypeName(status.st_mode), UserName(status.st_uid),
             WhoCanRemove(path, status.st_uid));
}

struct OpenedFile {
    int fd = -1;
    struct stat status {};
};

// Opens the lock file, made when missing, without waiting (a FIFO would wait for a writer),
// without following a link and without taking a terminal: what is there must be a regular file.
std::variant<OpenedFile, QString> OpenLockFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
        struct stat seen {};
        if (::lstat(name.constData(), &seen) != 0) {
            if (errno != ENOENT) {
                return QStringLiteral("its lock file \"%1\" cannot be looked at: %2")
                    .arg(path, SystemError(errno));
            }
            const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0644);
            if (fd < 0 && errno == EEXIST) {
                continue; // another station made it first: look again
            }
            if (fd < 0) {
                return QStringLiteral("its lock file \"%1\" cannot be made: %2")
                    .arg(path, SystemError(errno));
            }
            OpenedFile made{.fd = fd};
            (void)::fchmod(fd, 0644); // whatever the umask, others may read who holds the line
            (void)::fstat(fd, &made.status);
            return made;
        }
        if (!S_ISREG(seen.st_mode)) {
            return NotALockFile(path, seen);
        }
        int fd = ::open(name.constData(), O_RDWR | kOpenFlags);
        if (fd < 0 && errno == EACCES) {
            fd = ::open(name.constData(), O_RDONLY | kOpenFlags); // root's, read to name its holder
        }
        if (fd < 0) {
            const int error = errno;
            if (error == ENOENT) {
                continue; // its holder let it go meanwhile
            }
            const QString mode = QStringLiteral("%1").arg(seen.st_mode & 07777, 3, 8, QChar(u'0'));
            const QString whose =
                seen.st_uid == ::geteuid()
                    ? QStringLiteral("is this user's")
                    : QStringLiteral("belongs to user %1").arg(UserName(seen.st_uid));
            return QStringLiteral("its lock file \"%1\" %2 and cannot be opened (mode %3): %4; %5")
                .arg(path, whose, mode, SystemError(error), WhoCanRemove(path, seen.st_uid));
        }
        OpenedFile opened{.fd = fd};
        if (::fstat(fd, &opened.status) != 0 || !S_ISREG(opened.status.st_mode)) {
            ::close(fd);
            return NotALockFile(path, opened.status);
        }
        return opened;
    }
    return QStringLiteral("its lock file \"%1\" kept being made and removed while this station "
                          "looked at it: another station is taking the line; try again")
        .arg(path);
}
#endif

} // namespace

QString LineLockPath(const QString& folder, const QString& busKey) {
    return folder + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(busKey)) +
           QStringLiteral(".lock");
}

LineLock::LineLock(LineLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

LineLock& LineLock::operator=(LineLock&& other) noexcept {
    std::swap(fd_, other.fd_);
    std::swap(path_, other.path_);
    return *this;
}

LineLock::~LineLock() {
#ifdef Q_OS_UNIX
    if (fd_ >= 0) {
        // The file goes with the lock while the lock is still held: a station that opened it
        // meanwhile finds, once it has the lock, that the name no longer leads to it, and takes
        // a fresh one. A later station never meets a file of this user's it could not use.
        struct stat mine {};
        struct stat there {};
        if (::fstat(fd_, &mine) == 0 && mine.st_uid == ::geteuid() &&
            ::lstat(path_.constData(), &there) == 0 && there.st_dev == mine.st_dev &&
            there.st_ino == mine.st_ino) {
            (void)::unlink(path_.constData());
        }
        ::close(fd_);
    }
#endif
}

std::variant<LineLock, QString> LineLock::take(const QString& folder, const QString& busKey) {
#ifdef Q_OS_UNIX
    if (const std::optional<QString> why = WhyNoLockFolder(folder)) {
        return *why;
    }
    const QString path = LineLockPath(folder, busKey);
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
        auto opened = OpenLockFile(path);
        if (auto* why = std::get_if<QString>(&opened)) {
            return *why;
        }
        const auto [fd, status] = std::get<OpenedFile>(opened);
        int locked = 0;
        while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            const int error = errno;
            const QString holder = error == EWOULDBLOCK ? ReadHolder(fd) : QString();
            ::close(fd);
            if (error != EWOULDBLOCK) {
                return QStringLiteral("its lock file \"%1\" cannot be locked: %2")
                    .arg(path, SystemError(error));
            }
            // The holder's text is the file owner's word; the owner is the system's.
            return QStringLiteral("its line is held by another station: %1 (lock \"%2\", of "
                                  "user %3)")
                .arg(holder.isEmpty() ? QStringLiteral("holder not known") : holder, path,
                     UserName(status.st_uid));
        }
        if (!Trusted(status.st_uid)) {
            ::close(fd);
            return QStringLiteral("its lock file \"%1\" belongs to user %2, who could remove it "
                                  "while this station held it, so it is not used (no station "
                                  "holds it now): %3")
                .arg(path, UserName(status.st_uid), WhoCanRemove(path, status.st_uid));
        }
        // Locked, but perhaps a file its holder removed before letting go: the lock counts only
        // while the name still leads to the locked file.
        struct stat now {};
        if (::lstat(name.constData(), &now) != 0 || now.st_dev != status.st_dev ||
            now.st_ino != status.st_ino) {
            ::close(fd);
            continue;
        }
        if (status.st_uid == ::geteuid()) {
            const QByteArray holder = HolderText();
            if (::ftruncate(fd, 0) == 0) {
                (void)::pwrite(fd, holder.constData(), static_cast<std::size_t>(holder.size()), 0);
            }
        }
        return LineLock(fd, name);
    }
    return QStringLiteral("its lock file \"%1\" kept being made and removed while this station "
                          "took it: another station is taking the line; try again")
        .arg(path);
#else
    // Elsewhere lines are not locked yet: a held lock without a file.
    Q_UNUSED(busKey);
    if (const std::optional<QString> why = WhyNoLockFolder(folder)) {
        return *why;
    }
    return LineLock(-1, QByteArray());
#endif
}

} // namespace uprovia
