#pragma once

// The report: a JSON Lines file that grows by one record per device and step.
#include <QByteArray>
#include <QDate>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace uprovia {

class ReportFile {
public:
    ReportFile();
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Opens the file for appending, creating it when missing. Returns false with the reason in
    // *problem when it cannot be opened: the caller refuses to touch any device.
    bool open(const QString& path, QString* problem);
    // Opens the day's file under `dataFolder` (DailyReportPath; its folder made when missing),
    // and from then on appends each record to the file of the day it is written on: a station
    // left running past midnight starts the next day's file. `today` tells the local date (by
    // default the system's).
    bool openDaily(const QString& dataFolder, QString* problem, std::function<QDate()> today = {});
    bool isOpen() const;
    // The file the last record went to (or the next will go to).
    QString path() const;

    // Appends the record and a line end and flushes them to the disk (fdatasync), under the
    // file's lock (flock, waited for up to setLockWait's bound) against writers in other
    // processes. A file that ends in the middle of a line (a record torn by a power cut) is left
    // so, and the record starts on a new line after it. A record is whole or absent: a short
    // write is continued, and a write that fails part-way is cut back to the length before the
    // record, so no torn line stays. Returns false with the reason in *problem when the record
    // is not on the disk. Safe to call from several threads.
    bool append(const QByteArray& record, QString* problem = nullptr);

    // How long an append waits for the file's lock (held by another station's append, or by
    // anyone who may read the file: `flock -s`). Past it the record is not written and append
    // says so; while the lock stays held, later appends do not wait again. Set before any
    // append.
    void setLockWait(std::chrono::milliseconds bound) { lockWait_ = bound; }

    // Called under the file's lock just before each record is flushed to the disk: a disk whose
    // sync takes long, for the tests of those who must not wait for it. Set before any append.
    void setBeforeSync(std::function<void()> hook) { beforeSync_ = std::move(hook); }

private:
    // Opens `path` in place of the file open now; the one open stays when it cannot.
    bool reopen(const QString& path, QString* problem);
    // The day's file, when the day has changed since the last record.
    bool followTheDay(QString* problem);

    struct Handle;
    std::unique_ptr<Handle> handle_;
    QString path_;
    QString dailyFolder_; // empty: one file
    std::function<QDate()> today_;
    QDate day_;
    std::function<void()> beforeSync_;
    std::chrono::milliseconds lockWait_{10000};
    bool lockedOut_ = false; // the last append gave up waiting for the lock
    mutable std::mutex mutex_;
};

} // namespace uprovia
