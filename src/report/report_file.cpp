#include "report/report_file.h"

#include "report/daily_report.h"

#include <QDir>
#include <QFileInfo>

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>

#include "link/file_owner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFile>
#endif

namespace uprovia {
namespace {

bool Fail(QString* problem, const QString& why) {
    if (problem != nullptr) {
        *problem = why;
    }
    return false;
}

} // namespace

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

bool ReportFile::reopen(const QString& path, QString* problem) {
    auto handle = std::make_unique<Handle>();
    // Read access lets an append look at the file's last byte; a file we may only write is
    // appended to without that look.
    // Opened without waiting: a FIFO's open would wait for a reader, and is refused below.
    const QByteArray name = path.toLocal8Bit();
    constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    handle->fd = ::open(name.constData(), O_RDWR | kFlags, 0644);
    if (handle->fd < 0 && errno == EACCES) {
        handle->fd = ::open(name.constData(), O_WRONLY | kFlags, 0644);
    }
    if (handle->fd < 0) {
        if (problem != nullptr) {
            *problem = QString::fromLocal8Bit(std::strerror(errno));
        }
        return false;
    }
    // A record must land in a file: a FIFO nobody reads, a terminal or a device would hold or
    // swallow it.
    struct stat status {};
    if (::fstat(handle->fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return Fail(
            problem,
            QStringLiteral("it is %1, not a regular file").arg(FileTypeName(status.st_mode)));
    }
    (void)::fcntl(handle->fd, F_SETFL, O_APPEND);
    handle_ = std::move(handle);
    path_ = path;
    return true;
}

namespace {

QString ErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Holds the file's lock for one append, so no writer in another process (a second station
// writing the same report) adds its bytes between our look at the tail and our write. Where the
// file system has no locks the append goes on without: O_APPEND still keeps each write whole.
// The wait is bounded: any user who may read the report may hold a shared lock on it for ever.
class AppendLock {
public:
    AppendLock(int fd, std::chrono::milliseconds bound) : fd_(fd) {
        const auto giveUp = std::chrono::steady_clock::now() + bound;
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EWOULDBLOCK) {
                return; // no locks here: append without
            }
            if (std::chrono::steady_clock::now() >= giveUp) {
                timedOut_ = true;
                return;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
    }
    ~AppendLock() {
        if (held_) {
            ::flock(fd_, LOCK_UN);
        }
    }
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;

    bool timedOut() const { return timedOut_; }

private:
    int fd_;
    bool held_ = false;
    bool timedOut_ = false;
};

// Whether a regular file of `size` bytes ends in the middle of a line: a record torn by a power
// cut or by a writer that died, which the next record must not be glued to.
bool EndsMidLine(int fd, off_t size) {
    char last = '\n';
    return size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

} // namespace

bool ReportFile::append(const QByteArray& record, QString* problem) {
    const std::lock_guard lock(mutex_);
    if (!handle_) {
        return Fail(problem, QStringLiteral("the report file is not open"));
    }
    if (!followTheDay(problem)) {
        return false;
    }
    // Once a record was given up on, the next ones wait no longer while the lock stays held:
    // a run of many devices does not wait the bound for each.
    const AppendLock locked(handle_->fd, lockedOut_ ? std::chrono::milliseconds(0) : lockWait_);
    lockedOut_ = locked.timedOut();
    if (locked.timedOut()) {
        return Fail(problem, QStringLiteral("another process has held the file's lock (flock) "
                                            "for over %1 ms: the record was not written")
                                 .arg(lockWait_.count()));
    }
    struct stat before {};
    const bool regular = ::fstat(handle_->fd, &before) == 0 && S_ISREG(before.st_mode);
    // The torn tail stays as it is (it is somebody's evidence); the record starts on a line of
    // its own after it.
    const QByteArray line =
        (regular && EndsMidLine(handle_->fd, before.st_size) ? QByteArray("\n") : QByteArray()) +
        record + '\n';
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
    if (beforeSync_) {
        beforeSync_();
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

bool ReportFile::reopen(const QString& path, QString* problem) {
    auto handle = std::make_unique<Handle>();
    handle->file.setFileName(path);
    if (!handle->file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        if (problem != nullptr) {
            *problem = handle->file.errorString();
        }
        return false;
    }
    handle_ = std::move(handle);
    path_ = path;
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
    if (!followTheDay(problem)) {
        return false;
    }
    const QByteArray line = record + '\n';
    const qint64 before = handle_->file.size();
    if (beforeSync_) {
        beforeSync_();
    }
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

bool ReportFile::open(const QString& path, QString* problem) {
    const std::lock_guard lock(mutex_);
    handle_.reset();
    dailyFolder_.clear();
    return reopen(path, problem);
}

bool ReportFile::openDaily(const QString& dataFolder, QString* problem,
                           std::function<QDate()> today) {
    const std::lock_guard lock(mutex_);
    handle_.reset();
    dailyFolder_ = dataFolder;
    today_ = today ? std::move(today) : [] { return QDate::currentDate(); };
    day_ = today_();
    const QString path = DailyReportPath(dataFolder, day_);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return Fail(
            problem,
            QStringLiteral("cannot make the folder \"%1\"").arg(QFileInfo(path).absolutePath()));
    }
    return reopen(path, problem);
}

bool ReportFile::followTheDay(QString* problem) {
    if (dailyFolder_.isEmpty() || today_() == day_) {
        return true;
    }
    const QDate day = today_();
    const QString path = DailyReportPath(dailyFolder_, day);
    QString why;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !reopen(path, &why)) {
        return Fail(problem, QStringLiteral("cannot open the report file \"%1\" of %2: %3")
                                 .arg(path, day.toString(Qt::ISODate), why));
    }
    day_ = day;
    return true;
}

bool ReportFile::isOpen() const {
    const std::lock_guard lock(mutex_);
    return handle_ != nullptr;
}

QString ReportFile::path() const {
    const std::lock_guard lock(mutex_);
    return path_;
}

} // namespace uprovia
