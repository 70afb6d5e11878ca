#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>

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
// version. Lines may come from any thread, one at a time.
class TraceFile {
public:
    // Creates or empties the file and writes the first line. False when the file cannot be
    // written; errorString() then says why.
    bool open(const QString& path, const QString& program, const QString& version);
    QString errorString() const { return file_.errorString(); }
    QString path() const { return file_.fileName(); }

    void write(const TraceLine& line);

private:
    std::mutex mutex_;
    QFile file_;
};

} // namespace uprovia
