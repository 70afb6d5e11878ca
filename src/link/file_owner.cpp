/*
 * Puts a user ID, group ID or st_mode into operator's words, using the reentrant passwd and group
 * lookups and the stat type macros. Each function always returns text: the number when no name is
 * found, "a device" when no other type test matches.
 */
#include "link/file_owner.h"

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <array>

namespace uprovia {

QString UserName(uid_t user) {
    std::array<char, 4096> buffer{};
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A missing entry returns 0 with found left null, so both are checked; an entry too large for
    // the 4096-byte buffer fails too and also ends in the number.
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return QString::fromLocal8Bit(found->pw_name);
    }
    return QString::number(user);
}

QString GroupName(gid_t group) {
    std::array<char, 4096> buffer{};
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return QString::fromLocal8Bit(found->gr_name);
    }
    return QString::number(group);
}

QString FileTypeName(mode_t mode) {
    if (S_ISREG(mode)) {
        return QStringLiteral("a regular file");
    }
    if (S_ISDIR(mode)) {
        return QStringLiteral("a folder");
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("a FIFO");
    }
    if (S_ISLNK(mode)) {
        return QStringLiteral("a link");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("a socket");
    }
    // Character and block devices land here, as does any type the tests above do not name.
    return QStringLiteral("a device");
}

} // namespace uprovia
#endif
