// The report and the trace on a disk that fills up: a record is whole or absent, a loss is
// said. A file-size limit (RLIMIT_FSIZE, with SIGXFSZ ignored) makes a write stop part-way, as
// a full disk does.
#include "report/report_file.h"
#include "trace/trace_file.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <sys/resource.h>

namespace uprovia {
namespace {

// Files this process writes may not grow past `bytes` while it lives.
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

TEST(ReportFile, FullDeviceIsAFailureWithItsReason) {
    ReportFile report;
    ASSERT_TRUE(report.open(QStringLiteral("/dev/full"), nullptr));
    QString problem;
    EXPECT_FALSE(report.append(Record('a'), &problem));
    EXPECT_EQ(problem, QString::fromLocal8Bit(std::strerror(ENOSPC)));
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
