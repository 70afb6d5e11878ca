// Many devices over TCP from one simulator process (uprovia-devsim --count), upgraded by one
// uprovia-cli run: a fault aimed at one device hits only that device, a couple of hundred
// devices with three faulty ones end as they should in the summary, the exit code, the failed
// targets and the report, addresses whose connect hangs or is refused fail alone while every
// healthy device is upgraded, and a run that would run out of file descriptors stops before any
// device hears a byte.
#include "cli_run.h"
#include "device_farm.h"
#include "firmware_file.h"
#include "station/text_rows.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace uprovia {
namespace {

using testing::CliRun;
using testing::JsonEvents;
using testing::RunCli;

// A first port for a block of devices, different for test programs running at once.
// Every block lies below 32768, where the system's own ephemeral ports (32768-60999, handed to
// every outgoing connection, the station's own included) cannot have taken one of its ports.
constexpr int kBlockPorts = 100;
std::uint16_t BasePort(int attempt) {
    constexpr int kFirst = 10000;
    constexpr int kBlocks = (32768 - kFirst) / kBlockPorts - 2; // room for 200 devices in the last
    return static_cast<std::uint16_t>(kFirst +
                                      ((::getpid() + attempt * 37) % kBlocks) * kBlockPorts);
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

// Ports on 127.0.0.1 where a station's connect goes nowhere, held while the object lives.
class DeadEndPorts {
public:
    DeadEndPorts() = default;
    ~DeadEndPorts() {
        for (const int fd : fds_) {
            ::close(fd);
        }
    }
    DeadEndPorts(const DeadEndPorts&) = delete;
    DeadEndPorts& operator=(const DeadEndPorts&) = delete;

    // A listener that never accepts, whose backlog one connection already fills: the system
    // drops every further connect's SYN, so a connect there hangs until its caller gives up.
    bool addHanging(std::uint16_t port) {
        const int listener = bound(port);
        if (listener < 0 || ::listen(listener, 0) != 0) {
            return false;
        }
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        fds_.push_back(filler);
        const sockaddr_in address = loopback(port);
        // Blocking: returns once the filler's handshake is done and it waits in the backlog.
        return filler >= 0 &&
               ::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }

    // A port that is bound but does not listen: a connect there is refused at once, and no
    // other program can start listening on it meanwhile.
    bool addRefusing(std::uint16_t port) { return bound(port) >= 0; }

private:
    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    int bound(std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return -1;
        }
        fds_.push_back(fd);
        const sockaddr_in address = loopback(port);
        return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? fd
                                                                                            : -1;
    }

    std::vector<int> fds_;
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

    // One target a line, in the order given.
    QString TargetsOn(const std::vector<std::uint16_t>& ports) const {
        const QString path = dir.filePath(QStringLiteral("targets.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        for (const std::uint16_t port : ports) {
            file.write(QStringLiteral("tcp=127.0.0.1:%1 id=1\n").arg(port).toLatin1());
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
            const qsizetype comment = line.indexOf("  #");
            failedTargets.append(
                QString::fromUtf8(comment < 0 ? line : line.left(comment)).trimmed());
        }
    }
    // The device the verify failure left erased comes first: it is out of service.
    EXPECT_EQ(failedTargets, (QStringList{Target(sim.base(), corrupt), Target(sim.base(), silent),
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

// Healthy devices mixed with addresses whose connect hangs until the station gives up, or is
// refused at once: those fail as no connection, each on its own, and every healthy device is
// upgraded as if they were not there.
TEST_F(CliTcpFleet, ConnectsThatHangOrAreRefusedFailOnlyTheirOwnTargets) {
    constexpr int kHealthy = 60;
    constexpr int kDeadEnds = 40; // every fourth refuses, the others hang
    static_assert(kHealthy + kDeadEnds <= kBlockPorts);
    const CountedSimulator sim(kHealthy, {});
    ASSERT_NE(sim.base(), 0) << "uprovia-devsim --count did not start";
    DeadEndPorts deadEnds;
    QSet<std::uint16_t> hanging;
    QSet<std::uint16_t> refusing;
    std::vector<std::uint16_t> deadEndPorts;
    for (int j = 0; j < kDeadEnds; ++j) {
        const auto port = static_cast<std::uint16_t>(sim.base() + kHealthy + j);
        if (j % 4 == 3) {
            ASSERT_TRUE(deadEnds.addRefusing(port)) << port;
            refusing.insert(port);
        } else {
            ASSERT_TRUE(deadEnds.addHanging(port)) << port;
            hanging.insert(port);
        }
        deadEndPorts.push_back(port);
    }
    // Mixed through the list: two of every five lines go nowhere.
    std::vector<std::uint16_t> ports;
    for (int line = 0, healthy = 0, deadEnd = 0; line < kHealthy + kDeadEnds; ++line) {
        ports.push_back(line % 5 == 1 || line % 5 == 3
                            ? deadEndPorts[static_cast<std::size_t>(deadEnd++)]
                            : static_cast<std::uint16_t>(sim.base() + healthy++));
    }
    const QString report = dir.filePath(QStringLiteral("report.jsonl"));
    const CliRun run =
        RunCli({QStringLiteral("upgrade"), Firmware(), QStringLiteral("--targets"),
                TargetsOn(ports), QStringLiteral("--json"), QStringLiteral("--report"), report});
    EXPECT_EQ(run.exitCode, 4) << "connect error: " << run.err.constData();

    const QList<QJsonObject> events = JsonEvents(run.out);
    ASSERT_FALSE(events.isEmpty());
    const QJsonObject summary = events.last();
    EXPECT_EQ(summary.value(QStringLiteral("event")).toString(), QStringLiteral("summary"));
    EXPECT_EQ(summary.value(QStringLiteral("upgraded")).toInt(), kHealthy);
    EXPECT_EQ(summary.value(QStringLiteral("failed")).toInt(), kDeadEnds);
    EXPECT_EQ(summary.value(QStringLiteral("exit")).toInt(), 4);
    const QJsonArray devices = summary.value(QStringLiteral("devices")).toArray();
    ASSERT_EQ(devices.size(), static_cast<qsizetype>(ports.size()));
    for (std::size_t n = 0; n < ports.size(); ++n) {
        const QJsonObject device = devices[static_cast<qsizetype>(n)].toObject();
        const bool deadEnd = hanging.contains(ports[n]) || refusing.contains(ports[n]);
        EXPECT_EQ(device.value(QStringLiteral("target")).toString(),
                  QStringLiteral("tcp=127.0.0.1:%1 id=1").arg(ports[n]));
        EXPECT_EQ(device.value(QStringLiteral("exit")).toInt(-1), deadEnd ? 4 : 0)
            << "port " << ports[n] << ": "
            << device.value(QStringLiteral("text")).toString().toStdString();
    }

    // The records say why: a connect that ran out of time, or one that was refused.
    QFile records(report);
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    int recorded = 0;
    for (const QByteArray& line : records.readAll().split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        // A device's record before its first erase is followed by the record of its end.
        if (line.isEmpty() ||
            record.value(QStringLiteral("outcome")).toString() == QStringLiteral("in-progress")) {
            continue;
        }
        ++recorded;
        const QString address = record.value(QStringLiteral("address")).toString();
        const auto port = static_cast<std::uint16_t>(address.section(u':', 1).toUInt());
        const QString detail = record.value(QStringLiteral("detail")).toString();
        if (hanging.contains(port) || refusing.contains(port)) {
            EXPECT_EQ(record.value(QStringLiteral("row")).toInt(), TextRow::ConnectDeviceError)
                << address.toStdString();
            const char* why = hanging.contains(port) ? "timed out" : "refused";
            EXPECT_TRUE(detail.contains(QLatin1StringView(why), Qt::CaseInsensitive))
                << address.toStdString() << ": " << detail.toStdString();
        } else {
            EXPECT_EQ(record.value(QStringLiteral("exit")).toInt(-1), 0)
                << address.toStdString() << ": " << detail.toStdString();
        }
    }
    EXPECT_EQ(recorded, kHealthy + kDeadEnds) << "one record per target";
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
