#pragma once

// A disk that fills up, for one process: files it writes may not grow past a size
// (RLIMIT_FSIZE), with SIGXFSZ ignored so a write past it fails (EFBIG) instead of ending the
// process, as a write to a full disk fails. Small files (a serial port's lock file) still fit.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>

#include <sys/resource.h>

namespace uprovia::testing {

class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};

// A report already `bytes` long, of whole lines, for a limit that leaves no room for a record.
inline bool WriteFullReport(const QString& path, qint64 bytes) {
    QFile file(path);
    QByteArray lines;
    while (lines.size() + 3 <= bytes) {
        lines += "{}\n";
    }
    lines += QByteArray(bytes - lines.size(), '\n');
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(lines) == bytes;
}

} // namespace uprovia::testing
