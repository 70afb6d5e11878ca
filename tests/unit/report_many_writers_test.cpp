// A thousand devices' records appended at once: many bus workers share one report file, and
// another station program (another process) may append to the same file meanwhile. Every line
// must stay one whole record, and no record may go missing.
#include "report/report_file.h"
#include "report/run_record.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace uprovia {
namespace {

constexpr int kRecords = 1000;

// Device k's record as a bus worker writes it: an upgrade that went through, or (every seventh
// device) a connect that failed with a long detail of what came back, quotes, line ends and
// non-Latin letters included, so some records span many pages of the file.
QByteArray DeviceRecord(int k) {
    StepInputs inputs;
    inputs.kind = LinkKind::Tcp;
    inputs.settings.NetIP = QStringLiteral("127.0.0.1");
    inputs.settings.NetPort = QString::number(20000 + k);
    inputs.deviceId = 1 + k % 30;
    inputs.deviceTypeCode = QStringLiteral("13");
    const FileFacts file = {.path = QStringLiteral("/srv/firmware/QL300GA2-V1.QLB"),
                            .size = 16 + 256 * 8,
                            .sha256 = QByteArray(64, 'a'),
                            .header = "QL300GA2   V1"};
    const QDateTime started = QDateTime::fromMSecsSinceEpoch(1'790'000'000'000 + k * 1000LL);
    ConnectResult connect;
    connect.times = {started, started.addMSecs(900)};
    connect.durationMs = 900;
    connect.deviceText = "QL300GA2";
    connect.modelCompared = true;
    UpgradeResult upgrade;
    upgrade.times = {started.addMSecs(900), started.addMSecs(4100)};
    upgrade.outcome = UpgradeOutcome::Upgraded;
    upgrade.blocksSent = 8;
    upgrade.programMs = 2400;
    upgrade.verifyMs = 700;
    upgrade.executeMs = 100;
    upgrade.runAnswered = true;
    const bool failed = k % 7 == 0;
    if (failed) {
        connect.outcome = ConnectOutcome::NotIdentified;
        connect.deviceText.clear();
        connect.modelCompared = false;
        QString detail = QStringLiteral("device %1: the identity request got \"").arg(k);
        for (int n = 0; n < 2000 + 37 * (k % 50); ++n) {
            detail += QStringLiteral("\\x%1\r\n ÄΩ\t").arg(n % 256, 2, 16, QLatin1Char('0'));
        }
        connect.detail = detail + u'"';
    } else {
        connect.outcome = ConnectOutcome::Connected;
    }
    return RecordLine({.program = QStringLiteral("uprovia-cli"),
                       .version = QStringLiteral("1.0"),
                       .host = QStringLiteral("station"),
                       .languageIndex = k % 3},
                      {.inputs = &inputs,
                       .file = &file,
                       .connect = &connect,
                       .upgrade = failed ? nullptr : &upgrade,
                       .image = nullptr,
                       .deviceText = {},
                       .notStarted = nullptr});
}

QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ReportFileManyWriters, AThousandRecordsFromManyThreadsAndTwoWritersStayWholeLines) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.jsonl"));
    // Two writers on one path, as the command line and the window (two processes) would be.
    ReportFile first;
    ReportFile second;
    ASSERT_TRUE(first.open(path, nullptr));
    ASSERT_TRUE(second.open(path, nullptr));

    std::vector<QByteArray> expected;
    expected.reserve(kRecords);
    for (int k = 0; k < kRecords; ++k) {
        expected.push_back(DeviceRecord(k));
    }
    ASSERT_GT(expected[0].size(), 4 * 4096) << "a long record spans several pages";

    // Each thread is a bus worker with several devices; they all start at the same moment.
    constexpr int kThreads = 20;
    std::latch start(kThreads);
    std::vector<QString> problems(kRecords);
    std::vector<bool> appended(kRecords, false);
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            ReportFile& report = t % 2 == 0 ? first : second;
            start.arrive_and_wait();
            for (int k = t; k < kRecords; k += kThreads) {
                appended[static_cast<std::size_t>(k)] = report.append(
                    expected[static_cast<std::size_t>(k)], &problems[static_cast<std::size_t>(k)]);
            }
        });
    }
    workers.clear(); // joins them
    for (int k = 0; k < kRecords; ++k) {
        ASSERT_TRUE(appended[static_cast<std::size_t>(k)])
            << "record " << k << ": " << problems[static_cast<std::size_t>(k)].toStdString();
    }

    const QByteArray written = Contents(path);
    ASSERT_TRUE(written.endsWith('\n')) << "the file ends on a whole record";
    const QList<QByteArray> lines = written.chopped(1).split('\n');
    EXPECT_EQ(lines.size(), kRecords);
    const QSet<QByteArray> wanted(expected.cbegin(), expected.cend());
    QSet<QByteArray> seen;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QJsonParseError error{};
        const QJsonDocument record = QJsonDocument::fromJson(lines[n], &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError)
            << "line " << n << " is not one JSON object: " << lines[n].left(200).constData();
        ASSERT_TRUE(record.isObject()) << "line " << n;
        // Parsing is not enough: two records cut into each other may still parse.
        ASSERT_TRUE(wanted.contains(lines[n])) << "line " << n << " is no record as it was given";
        EXPECT_FALSE(seen.contains(lines[n])) << "line " << n << " is there twice";
        seen.insert(lines[n]);
    }
    EXPECT_EQ(seen.size(), kRecords) << "every record is there";
}

} // namespace
} // namespace uprovia
