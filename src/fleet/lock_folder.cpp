/*
 * Chooses the folder line locks live in and judges whether it can hold them. DefaultLockFolder
 * takes $UPROVIA_LOCK_DIR first, then the shared folder when anything exists at its path, then a
 * folder of this user's own. WhyNoLockFolder makes a missing folder and hands it to WhyUntrusted,
 * whose checks run from the link's owner through to this user's write access. Each refusal names
 * what an owner or the site's admin can do about it.
 */
#include "fleet/lock_folder.h"

#include "link/file_owner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace uprovia {
namespace {

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

#ifdef Q_OS_UNIX
// What an owner or the site's admin does about a folder that cannot be trusted.
QString AdminFix(const QString& folder) {
    // Only the shared folder gets the package's remedy; any other folder, the per-user one
    // included, gets the --lock-dir advice.
    if (folder == SharedLockFolder()) {
        return QStringLiteral("the site's admin removes it (rm -r %1) and lets the package make it "
                              "again (systemd-tmpfiles --create uprovia.conf)")
            .arg(folder);
    }
    return QStringLiteral("give --lock-dir a folder of root's or your own");
}

std::optional<QString> WhyUntrusted(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    struct stat link {};
    // lstat looks at the link itself before stat follows it: a link of root's or this user's is
    // followed, another user's is refused whatever it points at. A failed lstat falls through to
    // stat, which reports the error.
    if (::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode) && link.st_uid != 0 &&
        link.st_uid != ::geteuid()) {
        return QStringLiteral("the lock folder \"%1\" is a link made by user %2, who could point "
                              "it anywhere: %3")
            .arg(folder, UserName(link.st_uid), AdminFix(folder));
    }
    struct stat status {};
    if (::stat(name.constData(), &status) != 0) {
        return QStringLiteral("the lock folder \"%1\" cannot be used: %2")
            .arg(folder, SystemError(errno));
    }
    if (!S_ISDIR(status.st_mode)) {
        return QStringLiteral("the lock folder \"%1\" is %2, not a folder: %3")
            .arg(folder, FileTypeName(status.st_mode), AdminFix(folder));
    }
    // Root or this user only: any other owner could remove the folder's lock files.
    if (status.st_uid != 0 && status.st_uid != ::geteuid()) {
        return QStringLiteral("the lock folder \"%1\" belongs to user %2, who could remove any "
                              "station's lock in it: %3")
            .arg(folder, UserName(status.st_uid), AdminFix(folder));
    }
    // Group or other write is allowed only with the sticky bit: mode 1775 passes, 0777 is refused.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0) {
        return QStringLiteral("the lock folder \"%1\" can be written by other users and has no "
                              "sticky bit, so any of them could remove a held lock: its owner "
                              "sets it (chmod +t %1; the package makes it root:uprovia 1775)")
            .arg(folder);
    }
    if (::access(name.constData(), W_OK | X_OK) != 0) {
        const int error = errno;
        // Only EACCES gets the advice to join the folder's group; any other error is given in the
        // system's words.
        if (error == EACCES) {
            const QString group = GroupName(status.st_gid);
            return QStringLiteral("the lock folder \"%1\" cannot be written by user %2: the "
                                  "site's admin adds the stations' users to group %3 (usermod "
                                  "-aG %3 %2, then log in again)")
                .arg(folder, UserName(::geteuid()), group);
        }
        return QStringLiteral("the lock folder \"%1\" cannot be written: %2")
            .arg(folder, SystemError(error));
    }
    return std::nullopt;
}

QString PerUserFolder() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) {
        return runtime + QStringLiteral("/uprovia-locks");
    }
    // Without a runtime folder the user id keeps users apart: uid 1000 gets "uprovia-locks-1000"
    // under the temp folder.
    return QDir::tempPath() + QStringLiteral("/uprovia-locks-%1").arg(::geteuid());
}
#endif

} // namespace

QString SharedLockFolder() {
    return QStringLiteral("/run/lock/uprovia");
}

QString DefaultLockFolder() {
    // A machine whose stations keep their locks elsewhere (a folder of their group's) says so
    // once for every program, the windows included.
    if (const QString chosen = qEnvironmentVariable("UPROVIA_LOCK_DIR"); !chosen.isEmpty()) {
        return chosen;
    }
#ifdef Q_OS_LINUX
    // A static is decided once per process, so the stderr note is printed at most once; the
    // environment variable is still read on every call, before it.
    static const QString folder = [] {
        // Never made here: whoever made it would own it. Its state is judged where it is used.
        struct stat status {};
        // lstat, not stat: anything at the path, even a dangling link or a plain file, picks the
        // shared folder, and WhyUntrusted then refuses it rather than passing it over.
        if (::lstat(QFile::encodeName(SharedLockFolder()).constData(), &status) == 0) {
            return SharedLockFolder();
        }
        const QString own = PerUserFolder();
        std::fprintf(stderr,
                     "uprovia: no shared lock folder %s (the uprovia-cli package makes it at "
                     "boot): lines are locked in %s, which other users' stations do not see\n",
                     QFile::encodeName(SharedLockFolder()).constData(),
                     QFile::encodeName(own).constData());
        return own;
    }();
    return folder;
#else
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/locks");
#endif
}

std::optional<QString> WhyNoLockFolder(const QString& folder) {
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(folder);
    struct stat status {};
    // Only a folder that is missing is made; any other lstat failure is left for WhyUntrusted to
    // report. EEXIST from mkdir is accepted, since another station may have just made it.
    if (::lstat(name.constData(), &status) != 0 && errno == ENOENT) {
        // A folder this station makes is its user's alone until its owner says otherwise.
        if (!QDir().mkpath(QFileInfo(folder).path()) ||
            (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)) {
            return QStringLiteral("the lock folder \"%1\" cannot be made: %2")
                .arg(folder, SystemError(errno));
        }
    }
    return WhyUntrusted(folder);
#else
    // Off Unix the folder is only made, never judged.
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("the lock folder \"%1\" cannot be made").arg(folder);
    }
    return std::nullopt;
#endif
}

} // namespace uprovia
