#include "report/report_file.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFile>
#endif

namespace uprovia {

#ifdef Q_OS_UNIX

// O_APPEND makes every write land at the end as a whole, even with another writer at work.
struct ReportFile::Handle {
    int fd = -1;
    ~Handle() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

bool ReportFile::open(const QString& path, QString* problem) {
    handle_ = std::make_unique<Handle>();
    path_ = path;
    handle_->fd =
        ::open(path.toLocal8Bit().constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (handle_->fd < 0) {
        if (problem != nullptr) {
            *problem = QString::fromLocal8Bit(std::strerror(errno));
        }
        handle_.reset();
        return false;
    }
    return true;
}

namespace {

bool Fail(QString* problem, const QString& why) {
    if (problem != nullptr) {
        *problem = why;
    }
    return false;
}

QString ErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

bool ReportFile::append(const QByteArray& record, QString* problem) {
    const std::lock_guard lock(mutex_);
    if (!handle_) {
        return Fail(problem, QStringLiteral("the report file is not open"));
    }
    const QByteArray line = record + '\n';
    struct stat before {};
    const bool regular = ::fstat(handle_->fd, &before) == 0 && S_ISREG(before.st_mode);
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t written =
            ::write(handle_->fd, line.constData() + done, static_cast<size_t>(line.size() - done));
        if (written > 0) {
            done += written;
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        const int error = written < 0 ? errno : ENOSPC;
        // Part of the record went in: take it out again, so the file ends on a whole record.
        // Only while the file ends on that part: a record another writer appended since is
        // never cut.
        if (done > 0 && regular) {
            struct stat now {};
            const bool ownTail =
                ::fstat(handle_->fd, &now) == 0 && now.st_size == before.st_size + done;
            if (!ownTail || ::ftruncate(handle_->fd, before.st_size) != 0) {
                return Fail(problem,
                            QStringLiteral("%1; the part written could not be taken back: %2")
                                .arg(ErrorText(error),
                                     ownTail ? ErrorText(errno) : QStringLiteral("the file grew")));
            }
        }
        return Fail(problem, ErrorText(error));
    }
    // A file kind that cannot be synchronised (a pipe, a terminal) has nothing more to flush.
    if (::fdatasync(handle_->fd) != 0 && errno != EINVAL && errno != EROFS) {
        return Fail(problem,
                    QStringLiteral("the record may not be on the disk: %1").arg(ErrorText(errno)));
    }
    return true;
}

#else

struct ReportFile::Handle {
    QFile file;
};

bool ReportFile::open(const QString& path, QString* problem) {
    handle_ = std::make_unique<Handle>();
    path_ = path;
    handle_->file.setFileName(path);
    if (!handle_->file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        if (problem != nullptr) {
            *problem = handle_->file.errorString();
        }
        handle_.reset();
        return false;
    }
    return true;
}

bool ReportFile::append(const QByteArray& record, QString* problem) {
    const std::lock_guard lock(mutex_);
    if (!handle_) {
        if (problem != nullptr) {
            *problem = QStringLiteral("the report file is not open");
        }
        return false;
    }
    const QByteArray line = record + '\n';
    const qint64 before = handle_->file.size();
    if (handle_->file.write(line) != line.size() || !handle_->file.flush()) {
        if (problem != nullptr) {
            *problem = handle_->file.errorString();
        }
        handle_->file.resize(before);
        return false;
    }
    return true;
}

#endif

ReportFile::ReportFile() = default;
ReportFile::~ReportFile() = default;

bool ReportFile::isOpen() const {
    return handle_ != nullptr;
}

} // namespace uprovia
