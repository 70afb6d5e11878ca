#include "fleet/line_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace uprovia {
namespace {

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

#ifdef Q_OS_UNIX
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

// A folder every user's stations can lock in, and none can remove another's lock files from:
// world-writable with the sticky bit, as /run/lock is. A link in its place is not taken: it
// could send other users' stations anywhere.
bool MakeSharedFolder(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0) {
        if (::mkdir(name.constData(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        ::chmod(name.constData(), 01777); // fails harmlessly when another user made it first
        if (::lstat(name.constData(), &status) != 0) {
            return false;
        }
    }
    return S_ISDIR(status.st_mode) && ::access(name.constData(), W_OK | X_OK) == 0;
}
#endif

} // namespace

QString DefaultLockFolder() {
    // A machine whose stations keep their locks elsewhere (a folder of their group's) says so
    // once for every program, the windows included.
    if (const QString chosen = qEnvironmentVariable("UPROVIA_LOCK_DIR"); !chosen.isEmpty()) {
        return chosen;
    }
#ifdef Q_OS_LINUX
    static const QString folder = [] {
        const QString shared = QStringLiteral("/run/lock/uprovia");
        if (MakeSharedFolder(shared)) {
            return shared;
        }
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        return (runtime.isEmpty() ? QDir::tempPath() : runtime) + QStringLiteral("/uprovia-locks");
    }();
    return folder;
#else
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/locks");
#endif
}

std::optional<QString> WhyNoLockFolder(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("the lock folder \"%1\" cannot be made").arg(folder);
    }
#ifdef Q_OS_UNIX
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
        return QStringLiteral("the lock folder \"%1\" cannot be written: %2")
            .arg(folder, SystemError(errno));
    }
#endif
    return std::nullopt;
}

QString LineLockPath(const QString& folder, const QString& busKey) {
    return folder + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(busKey)) +
           QStringLiteral(".lock");
}

LineLock::LineLock(LineLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LineLock& LineLock::operator=(LineLock&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
}

LineLock::~LineLock() {
#ifdef Q_OS_UNIX
    if (fd_ >= 0) {
        // The holder's text goes with the lock: a later reader never names a station that has
        // finished. Closing the last descriptor lets the lock go.
        struct stat status {};
        if (::fstat(fd_, &status) == 0 && status.st_uid == ::geteuid()) {
            (void)::ftruncate(fd_, 0);
        }
        ::close(fd_);
    }
#endif
}

std::variant<LineLock, QString> LineLock::take(const QString& folder, const QString& busKey) {
#ifdef Q_OS_UNIX
    const QString path = LineLockPath(folder, busKey);
    const QByteArray name = QFile::encodeName(path);
    // Never through a link, never truncated before the lock is ours: the file may be another
    // station's, in use.
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno == EACCES) {
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); // another user's file
    }
    if (fd < 0) {
        return QStringLiteral("its lock file \"%1\" cannot be opened: %2")
            .arg(path, SystemError(errno));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
        ::close(fd);
        return QStringLiteral("\"%1\" is not a lock file: remove it").arg(path);
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        const int error = errno;
        const QString holder = error == EWOULDBLOCK ? ReadHolder(fd) : QString();
        ::close(fd);
        if (error != EWOULDBLOCK) {
            return QStringLiteral("its lock file \"%1\" cannot be locked: %2")
                .arg(path, SystemError(error));
        }
        return QStringLiteral("its line is held by another station: %1 (lock \"%2\")")
            .arg(holder.isEmpty() ? QStringLiteral("holder not known") : holder, path);
    }
    if (status.st_uid == ::geteuid()) {
        const QByteArray holder = HolderText();
        if (::ftruncate(fd, 0) == 0) {
            (void)::pwrite(fd, holder.constData(), static_cast<std::size_t>(holder.size()), 0);
        }
    }
    return LineLock(fd);
#else
    // Elsewhere lines are not locked yet: a held lock without a file.
    Q_UNUSED(folder);
    Q_UNUSED(busKey);
    return LineLock(-1);
#endif
}

} // namespace uprovia
