#pragma once

// The report: a JSON Lines file that grows by one record per device and step.
#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>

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
    bool isOpen() const;
    QString path() const { return path_; }

    // Appends the record and a line end and flushes them to the disk (fdatasync). A record is
    // whole or absent: a short write is continued, and a write that fails part-way is cut back
    // to the length before the record, so no torn line stays. Returns false with the reason in
    // *problem when the record is not on the disk. Safe to call from several threads.
    bool append(const QByteArray& record, QString* problem = nullptr);

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    QString path_;
    std::mutex mutex_;
};

} // namespace uprovia
