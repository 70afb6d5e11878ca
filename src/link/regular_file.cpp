/*
 * Tells whether a path names a regular file and gives the reason in words when it does not. The
 * read and write checks share one test and differ only in whether a missing file is accepted.
 */
#include "link/regular_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include "link/file_owner.h"

#include <sys/stat.h>
#endif

namespace uprovia {
namespace {

std::optional<QString> WhyNotRegular(const QString& path, bool mayBeMissing) {
#ifdef Q_OS_UNIX
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        // A file that does not exist yet may still be written, so only the write check lets ENOENT
        // through.
        if (errno == ENOENT && mayBeMissing) {
            return std::nullopt;
        }
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    // stat follows symbolic links, so a link to a regular file passes.
    if (S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return QStringLiteral("it is %1, not a regular file").arg(FileTypeName(status.st_mode));
#else
    const QFileInfo info(path);
    if (!info.exists()) {
        return mayBeMissing ? std::nullopt
                            : std::optional(QStringLiteral("No such file or directory"));
    }
    if (!info.isFile()) {
        return QStringLiteral("it is not a regular file");
    }
    return std::nullopt;
#endif
}

} // namespace

std::optional<QString> WhyNotAFileToRead(const QString& path) {
    return WhyNotRegular(path, false);
}

std::optional<QString> WhyNotAFileToWrite(const QString& path) {
    return WhyNotRegular(path, true);
}

} // namespace uprovia
