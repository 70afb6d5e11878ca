// The report and the trace on a disk that fills up: a record is whole or absent, a loss is
// said. A file-size limit (RLIMIT_FSIZE, with SIGXFSZ ignored) makes a write stop part-way, as
// a full disk does.
#include "file_size_limit.h"
#include "report/report_file.h"
#include "trace/trace_file.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace uprovia {
namespace {

using testing::FileSizeLimit;

QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Record(char fill) {
    return "{\"record\":\"" + QByteArray(100, fill) + "\"}";
}

TEST(ReportFile, RecordThatDoesNotFitIsTakenOutWholeAndSaid) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.jsonl"));
    ReportFile report;
    ASSERT_TRUE(report.open(path, nullptr));
    ASSERT_TRUE(report.append(Record('a')));
    const QByteArray before = Contents(path);

    QString problem;
    {
        const FileSizeLimit limit(before.size() + 40); // room for part of the next record
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(report.append(Record('b'), &problem));
    }
    EXPECT_FALSE(problem.isEmpty());
    EXPECT_EQ(Contents(path), before) << "no torn line stays";

    // Room again: the next record follows the whole ones.
    EXPECT_TRUE(report.append(Record('c'), &problem));
    EXPECT_EQ(Contents(path), before + Record('c') + '\n');
}

// A report that ends in a torn record (a power cut, a writer that died) keeps it, and the next
// record starts on a line of its own instead of being glued to it.
TEST(ReportFile, RecordAfterATornTailStartsOnANewLine) {
    for (const QByteArray& before :
         {QByteArray(), QByteArray("{\"whole\":1}\n"), QByteArray("{\"whole\":1}\n{\"torn\":")}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.jsonl"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(before);
        }
        ReportFile report;
        ASSERT_TRUE(report.open(path, nullptr));
        ASSERT_TRUE(report.append(Record('a')));
        const QByteArray torn = before.endsWith('\n') || before.isEmpty() ? "" : "\n";
        EXPECT_EQ(Contents(path), before + torn + Record('a') + '\n') << before.toStdString();
        const QList<QByteArray> lines = Contents(path).split('\n');
        EXPECT_TRUE(QJsonDocument::fromJson(lines[lines.size() - 2]).isObject());
    }
}

// A report must be a file: a FIFO nobody reads would hold every record (and the run) for ever,
// a device swallows them (/dev/null), fails them (/dev/full) or answers reads without end
// (/dev/zero, for --skip-upgraded). Such a path is refused when it is opened, saying what it
// is, and nothing is written to it.
TEST(ReportFile, APathThatIsNotAFileIsRefusedAtOpen) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("report.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    struct Case {
        QString path;
        const char* said;
    };
    const Case cases[] = {
        {fifo, "a FIFO"},
        {QStringLiteral("/dev/full"), "a device"},
        {QStringLiteral("/dev/zero"), "a device"},
        {dir.path(), "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ReportFile report;
        QString problem;
        EXPECT_FALSE(report.open(c.path, &problem));
        EXPECT_TRUE(problem.contains(QLatin1String(c.said))) << problem.toStdString();
        EXPECT_FALSE(report.isOpen());
    }
}

// Anyone who may read the report may hold a shared lock on it. An append waits for the lock up
// to its bound, then gives the record up and says so; while the lock stays held the next one
// does not wait again; once it is let go records go in again.
TEST(ReportFile, AnAppendWaitsForAnotherHoldersLockOnlyUpToItsBound) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.jsonl"));
    ReportFile report;
    ASSERT_TRUE(report.open(path, nullptr));
    report.setLockWait(std::chrono::milliseconds(200));
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::flock(reader, LOCK_SH), 0);
    // Should the append wait without bound, the holder lets go after a while and the append
    // then succeeds, which the test sees as a failure rather than a hang.
    std::thread holder([reader] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        ::flock(reader, LOCK_UN);
    });
    QString problem;
    EXPECT_FALSE(report.append(Record('a'), &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("flock"))) << problem.toStdString();
    EXPECT_FALSE(report.append(Record('b'), &problem)) << "still held";
    holder.join();
    EXPECT_TRUE(report.append(Record('c'), &problem)) << problem.toStdString();
    EXPECT_EQ(Contents(path), Record('c') + '\n');
    ::close(reader);
}

TEST(TraceFile, LinesThatCannotBeWrittenAreCountedOnTheNextAndToldOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.jsonl"));
    TraceFile trace;
    ASSERT_TRUE(trace.open(path, QStringLiteral("test"), QStringLiteral("1")));
    QStringList told;
    trace.setLossNotice([&](const QString& what) { told << what; });
    const auto line = [](int n) {
        return TraceLine()
            .add(QLatin1StringView("n"), n)
            .add(QLatin1StringView("pad"), QString(60, u'x'));
    };
    trace.write(line(1));
    const QByteArray before = Contents(path);
    {
        const FileSizeLimit limit(before.size() + 20);
        ASSERT_TRUE(limit.ok());
        trace.write(line(2));
        trace.write(line(3));
    }
    EXPECT_EQ(Contents(path), before) << "no torn line stays";
    ASSERT_EQ(told.size(), 1) << told.join(u'\n').toStdString();
    EXPECT_TRUE(told.first().contains(path)) << told.first().toStdString();

    trace.write(line(4));
    trace.write(line(5));
    const QList<QByteArray> lines = Contents(path).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4); // the first line, 1, 4 and 5
    const QJsonObject fourth = QJsonDocument::fromJson(lines[2]).object();
    EXPECT_EQ(fourth.value(QStringLiteral("lost")).toInt(), 2);
    EXPECT_EQ(fourth.value(QStringLiteral("n")).toInt(), 4);
    EXPECT_FALSE(QJsonDocument::fromJson(lines[3]).object().contains(QStringLiteral("lost")));
    EXPECT_EQ(told.size(), 1);
}

} // namespace
} // namespace uprovia
