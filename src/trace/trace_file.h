#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>

#include <functional>
#include <mutex>

namespace uprovia {

// One line of a trace: a JSON object whose keys keep the order they were added in.
class TraceLine {
public:
    TraceLine& add(QLatin1StringView key, const QJsonValue& value);
    QByteArray text() const { return '{' + members_ + '}'; }

private:
    QByteArray members_;
};

// The file a trace goes to: JSON Lines, each line on disk (flushed) as soon as it is written,
// so a trace survives a crash of the program. The first line names the program and its
// version. Lines may come from any thread, one at a time. A line that cannot be written (a full
// disk) is left out whole, never torn; the next line that is written carries "lost":N first,
// the number of lines left out since the last one written, and the loss is told once.
class TraceFile {
public:
    // Creates or empties the file and writes the first line. False when the file cannot be
    // written; errorString() then says why.
    bool open(const QString& path, const QString& program, const QString& version);
    QString errorString() const { return file_.errorString(); }
    QString path() const { return file_.fileName(); }

    // Told once, at the first line that could not be written, with what happened (from the
    // thread that wrote it). By default nobody is told.
    void setLossNotice(std::function<void(const QString& what)> notice);

    void write(const TraceLine& line);

private:
    std::mutex mutex_;
    QFile file_;
    int lost_ = 0; // lines left out since the last one written
    bool lossTold_ = false;
    std::function<void(const QString&)> lossNotice_;
};

} // namespace uprovia
