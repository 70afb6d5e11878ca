// Many devices over TCP from one simulator process (uprovia-devsim --count), upgraded by one
// uprovia-cli run: a fault aimed at one device hits only that device, a couple of hundred
// devices with three faulty ones end as they should in the summary, the exit code, the failed
// targets and the report, and a run that would run out of file descriptors stops before any
// device hears a byte.
#include "cli_run.h"
#include "device_farm.h"
#include "firmware_file.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

namespace uprovia {
namespace {

using testing::CliRun;
using testing::JsonEvents;
using testing::RunCli;

// A first port for a block of devices, different for test programs running at once.
std::uint16_t BasePort(int attempt) {
    return static_cast<std::uint16_t>(20000 + ((::getpid() + attempt * 37) % 400) * 100);
}

// uprovia-devsim --count N as a child, started once its ports listen.
class CountedSimulator {
public:
    CountedSimulator(int count, const QStringList& options) {
        for (int attempt = 0; attempt < 5 && base_ == 0; ++attempt) {
            const std::uint16_t base = BasePort(attempt);
            process_.start(QStringLiteral(UPROVIA_DEVSIM_PATH),
                           QStringList{QStringLiteral("--kind"), QStringLiteral("13"),
                                       QStringLiteral("--count"), QString::number(count),
                                       QStringLiteral("--tcp"), QString::number(base)} +
                               options);
            // It prints its ports once every one listens, or ends when one is taken.
            QByteArray out;
            while (!out.contains("kind ") && process_.waitForReadyRead(30000)) {
                out += process_.readAllStandardOutput();
            }
            if (out.contains("kind ")) {
                base_ = base;
            } else {
                process_.kill();
                process_.waitForFinished();
            }
        }
    }
    ~CountedSimulator() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    CountedSimulator(const CountedSimulator&) = delete;
    CountedSimulator& operator=(const CountedSimulator&) = delete;

    std::uint16_t base() const { return base_; }

private:
    QProcess process_;
    std::uint16_t base_ = 0;
};

struct CliTcpFleet : ::testing::Test {
    QTemporaryDir dir;
    QByteArray image = testing::PatternImage(256 * 8);

    QString Firmware() const {
        const QString path = dir.filePath(QStringLiteral("fw.QLB"));
        EXPECT_TRUE(testing::WriteFirmwareFile(path, "QL300GA2   V1", image));
        return path;
    }

    // One target a line: device k on base + k.
    QString Targets(std::uint16_t base, int count) const {
        const QString path = dir.filePath(QStringLiteral("targets.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        for (int k = 0; k < count; ++k) {
            file.write(QStringLiteral("tcp=127.0.0.1:%1 id=1\n").arg(base + k).toLatin1());
        }
        return path;
    }

    QString Target(std::uint16_t base, int k) const {
        return QStringLiteral("tcp=127.0.0.1:%1 id=1").arg(base + k);
    }

    QByteArray Flash(int k) const {
        QFile file(dir.filePath(QStringLiteral("flash-%1.bin").arg(k)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(CliTcpFleet, AFaultAimedAtOneDeviceHitsOnlyThatDevice) {
    const CountedSimulator sim(4, {QStringLiteral("--image-out"),
                                   dir.filePath(QStringLiteral("flash-%N%.bin")),
                                   QStringLiteral("--fault-device"), QStringLiteral("2"),
                                   QStringLiteral("--corrupt"), QStringLiteral("1")});
    ASSERT_NE(sim.base(), 0) << "uprovia-devsim --count did not start";
    const CliRun run = RunCli({QStringLiteral("upgrade"), Firmware(), QStringLiteral("--targets"),
                               Targets(sim.base(), 4)});
    EXPECT_EQ(run.exitCode, 8) << "verify error: " << run.out.constData() << run.err.constData();
    for (const int k : {0, 1, 3}) {
        EXPECT_EQ(Flash(k).left(image.size()), image) << "device " << k << " has its own flash";
    }
    EXPECT_TRUE(Flash(2).isEmpty()) << "the corrupt device was never told to run";
    // The table: the failure first, then the number upgraded.
    const QList<QByteArray> table = run.out.trimmed().split('\n');
    ASSERT_EQ(table.size(), 3) << run.out.constData();
    EXPECT_TRUE(table[0].startsWith("target")) << table[0].constData();
    EXPECT_TRUE(table[1].startsWith(QStringLiteral("127.0.0.1:%1 ").arg(sim.base() + 2).toLatin1()))
        << table[1].constData();
    EXPECT_TRUE(table[1].contains("Verify error!")) << table[1].constData();
    EXPECT_EQ(table[2], "3 of 4 upgraded");
}

// Silent, corrupt and of the wrong model, among 200: the right three fail, the rest are
// upgraded, and every record of the report is whole.
TEST_F(CliTcpFleet, TwoHundredDevicesWithThreeFaultyOnes) {
    constexpr int kDevices = 200;
    const int silent = 17;
    const int corrupt = 101;
    const int wrongModel = 188;
    const CountedSimulator sim(
        kDevices,
        {QStringLiteral("--fault-device"), QString::number(silent), QStringLiteral("--silent"),
         QStringLiteral("--fault-device"), QString::number(corrupt), QStringLiteral("--corrupt"),
         QStringLiteral("3"), QStringLiteral("--fault-device"), QString::number(wrongModel),
         QStringLiteral("--model"), QStringLiteral("QL301XX")});
    ASSERT_NE(sim.base(), 0) << "uprovia-devsim --count did not start";
    const QString report = dir.filePath(QStringLiteral("report.jsonl"));
    const QString failedOut = dir.filePath(QStringLiteral("failed.txt"));
    const CliRun run =
        RunCli({QStringLiteral("upgrade"), Firmware(), QStringLiteral("--targets"),
                Targets(sim.base(), kDevices), QStringLiteral("--json"), QStringLiteral("--report"),
                report, QStringLiteral("--failed-out"), failedOut});
    EXPECT_EQ(run.exitCode, 4) << "the first failed target in order is the silent one's "
                                  "connect error: "
                               << run.err.constData();

    const QList<QJsonObject> events = JsonEvents(run.out);
    ASSERT_FALSE(events.isEmpty());
    const QJsonObject summary = events.last();
    EXPECT_EQ(summary.value(QStringLiteral("event")).toString(), QStringLiteral("summary"));
    EXPECT_EQ(summary.value(QStringLiteral("upgraded")).toInt(), kDevices - 3);
    EXPECT_EQ(summary.value(QStringLiteral("failed")).toInt(), 3);
    EXPECT_EQ(summary.value(QStringLiteral("exit")).toInt(), 4);
    const QJsonArray devices = summary.value(QStringLiteral("devices")).toArray();
    ASSERT_EQ(devices.size(), kDevices);
    const QMap<int, int> failedExit = {{silent, 4}, {corrupt, 8}, {wrongModel, 5}};
    for (int k = 0; k < kDevices; ++k) {
        const QJsonObject device = devices[k].toObject();
        EXPECT_EQ(device.value(QStringLiteral("target")).toString(), Target(sim.base(), k));
        EXPECT_EQ(device.value(QStringLiteral("exit")).toInt(-1), failedExit.value(k, 0))
            << "device " << k << ": "
            << device.value(QStringLiteral("text")).toString().toStdString();
    }

    QFile failed(failedOut);
    ASSERT_TRUE(failed.open(QIODevice::ReadOnly));
    QStringList failedTargets;
    for (const QByteArray& line : failed.readAll().split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#')) {
            failedTargets.append(QString::fromUtf8(line.left(line.indexOf("  #"))).trimmed());
        }
    }
    EXPECT_EQ(failedTargets, (QStringList{Target(sim.base(), silent), Target(sim.base(), corrupt),
                                          Target(sim.base(), wrongModel)}));

    QFile records(report);
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    QMap<QString, int> recordedRows;
    for (const QByteArray& line : records.readAll().split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        ASSERT_FALSE(record.isEmpty()) << "a torn record: " << line.constData();
        recordedRows.insert(record.value(QStringLiteral("address")).toString(),
                            record.value(QStringLiteral("row")).toInt());
    }
    EXPECT_EQ(recordedRows.size(), kDevices) << "one record per device";
}

// A child whose open-file limit, soft and hard, is this low.
CliRun RunCliWithFileLimit(const QStringList& arguments, rlim_t limit) {
    QProcess process;
    process.setChildProcessModifier([limit] {
        const rlimit low{limit, limit};
        ::setrlimit(RLIMIT_NOFILE, &low);
    });
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    process.start(QStringLiteral(UPROVIA_CLI_PATH), arguments);
    CliRun run;
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "uprovia-cli did not start";
        return run;
    }
    loop.exec(); // the devices of this thread's farm answer meanwhile
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

TEST_F(CliTcpFleet, TooFewFileDescriptorsForTheRunStopsBeforeAnyDeviceHearsAByte) {
    constexpr int kDevices = 60;
    std::vector<devsim::DeviceOptions> options(kDevices);
    for (devsim::DeviceOptions& one : options) {
        one.kind = QStringLiteral("13");
    }
    devsim::DeviceFarm farm(options);
    std::uint16_t base = 0;
    for (int attempt = 0; attempt < 5 && base == 0; ++attempt) {
        base = farm.start(BasePort(attempt)) ? BasePort(attempt) : 0;
    }
    ASSERT_NE(base, 0);
    const QStringList arguments = {QStringLiteral("upgrade"), Firmware(),
                                   QStringLiteral("--targets"), Targets(base, kDevices)};

    const CliRun refused = RunCliWithFileLimit(arguments, 128);
    EXPECT_EQ(refused.exitCode, 2) << refused.err.constData();
    EXPECT_TRUE(refused.err.contains("open files")) << refused.err.constData();
    EXPECT_TRUE(refused.err.contains("--jobs")) << refused.err.constData();
    for (int k = 0; k < kDevices; ++k) {
        ASSERT_TRUE(farm.device(static_cast<std::size_t>(k)).frames().isEmpty()) << k;
    }

    // Under the same limit, a third of the lines at once fit: the run goes on and upgrades all.
    const CliRun bounded = RunCliWithFileLimit(
        arguments + QStringList{QStringLiteral("--jobs"), QStringLiteral("20")}, 128);
    EXPECT_EQ(bounded.exitCode, 0) << bounded.err.constData();
}

} // namespace
} // namespace uprovia
