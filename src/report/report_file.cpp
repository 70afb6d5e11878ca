#include "report/report_file.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>

#include <fcntl.h>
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

bool ReportFile::append(const QByteArray& record) {
    const std::lock_guard lock(mutex_);
    if (!handle_) {
        return false;
    }
    const QByteArray line = record + '\n';
    const ssize_t written =
        ::write(handle_->fd, line.constData(), static_cast<size_t>(line.size()));
    ::fdatasync(handle_->fd);
    return written == line.size();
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

bool ReportFile::append(const QByteArray& record) {
    const std::lock_guard lock(mutex_);
    if (!handle_) {
        return false;
    }
    const QByteArray line = record + '\n';
    const bool whole = handle_->file.write(line) == line.size();
    handle_->file.flush();
    return whole;
}

#endif

ReportFile::ReportFile() = default;
ReportFile::~ReportFile() = default;

bool ReportFile::isOpen() const {
    return handle_ != nullptr;
}

} // namespace uprovia
