// Many simulated devices in one process over real loopback TCP: device k answers on base + k,
// each with its own state, and a reply the faults hold back leaves in its pieces, in order,
// from the farm's one timer.
#include "device_farm.h"
#include "farm_threads.h"

#include "link/frames.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

namespace uprovia::devsim {
namespace {

// The kind-"13" entry request for ID 0001 and the running program's reply, as on the wire.
const QByteArray kEntry = QByteArray::fromHex("01303030315a78413502444142340d");
const QByteArray kEntryReply = QByteArray::fromHex("03303030315a78413504313239350d");

struct Heard {
    QByteArray bytes;
    int pieces = 0; // readyRead signals that brought bytes
    qint64 lastMs = -1;
};

// Sends the request to 127.0.0.1:port and gathers what comes back until `expected` bytes
// arrived or the time-out passed, running this thread's event loop (the farm's) meanwhile.
Heard Ask(std::uint16_t port, const QByteArray& request, qsizetype expected, int timeoutMs) {
    QTcpSocket socket;
    Heard heard;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QElapsedTimer clock;
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] {
        clock.start();
        socket.write(request);
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        heard.bytes += socket.readAll();
        ++heard.pieces;
        heard.lastMs = clock.elapsed();
        if (heard.bytes.size() >= expected) {
            loop.quit();
        }
    });
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    limit.start(timeoutMs);
    loop.exec();
    return heard;
}

// Starts the farm on some free run of ports below the ephemeral range (32768 up), where
// outgoing connections of the whole machine take their ports; 0 when none was found.
std::uint16_t StartSomewhere(DeviceFarm& farm) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const auto candidate =
            static_cast<std::uint16_t>(10000 + (::getpid() * 131 + attempt * 4099) % 22000);
        if (farm.start(candidate)) {
            return candidate;
        }
    }
    return 0;
}

// Whether something listens on 127.0.0.1:port.
bool Listening(std::uint16_t port) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(3000);
}

// Runs this thread's event loop (the farm's) until `done` holds; false when the time ran out.
bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    bool late = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &limit, [&] { late = true; });
    limit.start(timeoutMs);
    while (!done() && !late) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return done();
}

// A station's connection that gathers everything the device sends.
struct Listener {
    QTcpSocket socket;
    QByteArray heard;
    bool reading = true; // false: what arrives stays in the socket

    Listener() {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
            if (reading) {
                heard += socket.readAll();
            }
        });
    }
    bool connectTo(std::uint16_t port) {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return RunUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; }, 3000);
    }
    bool gone() const { return socket.state() == QAbstractSocket::UnconnectedState; }
};

// The bytes of every reply the device sent, in order, as they went on the wire.
QByteArray RepliesOnTheWire(const SimulatedDevice& device) {
    QByteArray wire;
    for (const FrameRecord& frame : device.frames()) {
        if (!frame.received) {
            wire += frame.wire;
        }
    }
    return wire;
}

qsizetype RequestsHeard(const SimulatedDevice& device) {
    qsizetype heard = 0;
    for (const FrameRecord& frame : device.frames()) {
        heard += frame.received ? 1 : 0;
    }
    return heard;
}

// Kind 13's loader commands, as the station frames them.
QByteArray Loader(const QByteArray& text) {
    return BuildRequest(kSohXor, text);
}

TEST(DeviceFarm, EachDeviceOnItsOwnPortWithItsOwnFaults) {
    DeviceOptions healthy;
    healthy.kind = QStringLiteral("13");
    DeviceOptions chunked = healthy;
    chunked.faults.chunkBytes = 5;
    chunked.faults.chunkGapMs = 40;
    DeviceOptions silent = healthy;
    silent.faults.silent = true;
    DeviceFarm farm({healthy, chunked, silent});
    const std::uint16_t base = StartSomewhere(farm);
    ASSERT_NE(base, 0);

    const Heard first = Ask(base, kEntry, kEntryReply.size(), 3000);
    EXPECT_EQ(first.bytes, kEntryReply);
    EXPECT_TRUE(farm.device(0).inLoader());
    EXPECT_FALSE(farm.device(1).inLoader()) << "device 1 heard nothing yet";

    // 15 bytes in pieces of 5, 40 ms apart: the last leaves 80 ms after the first.
    const Heard second = Ask(base + 1, kEntry, kEntryReply.size(), 3000);
    EXPECT_EQ(second.bytes, kEntryReply) << "the pieces arrive whole and in order";
    EXPECT_GE(second.lastMs, 80);
    EXPECT_GE(second.pieces, 2);
    EXPECT_TRUE(farm.device(1).inLoader());

    const Heard third = Ask(base + 2, kEntry, 1, 500);
    EXPECT_TRUE(third.bytes.isEmpty());
    EXPECT_EQ(farm.device(2).frames().size(), 1) << "the silent device heard its request";
}

// Every frame of every device reaches the farm's record sink, with the device's number as the
// whole count numbers it (a farm serving part of a count starts at its first number).
TEST(DeviceFarm, RecordSinkHearsEachDevicesFramesWithItsNumber) {
    DeviceOptions healthy;
    healthy.kind = QStringLiteral("13");
    DeviceFarm farm({healthy, healthy}, 10);
    std::vector<std::pair<std::size_t, bool>> heard; // number, received
    farm.setRecordSink([&heard](std::size_t number, const FrameRecord& record) {
        heard.emplace_back(number, record.received);
    });
    const std::uint16_t base = StartSomewhere(farm);
    ASSERT_NE(base, 0);
    ASSERT_EQ(Ask(base + 1, kEntry, kEntryReply.size(), 3000).bytes, kEntryReply);
    EXPECT_EQ(heard, (std::vector<std::pair<std::size_t, bool>>{{11, true}, {11, false}}));
}

// Many stations at once, each on its own device: every reply reaches the connection of the
// device that made it, and the silent one among them stays silent.
TEST(DeviceFarm, ManyConnectionsAtOnceEachAnsweredByItsOwnDevice) {
    constexpr std::size_t kDevices = 64;
    constexpr std::size_t kSilent = 37;
    DeviceOptions healthy;
    healthy.kind = QStringLiteral("13");
    std::vector<DeviceOptions> devices(kDevices, healthy);
    devices[kSilent].faults.silent = true;
    DeviceFarm farm(devices);
    const std::uint16_t base = StartSomewhere(farm);
    ASSERT_NE(base, 0);

    std::vector<std::unique_ptr<Listener>> stations;
    for (std::size_t k = 0; k < kDevices; ++k) {
        stations.push_back(std::make_unique<Listener>());
        QTcpSocket& socket = stations.back()->socket;
        QObject::connect(&socket, &QTcpSocket::connected, &socket,
                         [&socket] { socket.write(kEntry); });
        socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<std::uint16_t>(base + k));
    }
    const bool allHeard = RunUntil(
        [&] {
            for (std::size_t k = 0; k < kDevices; ++k) {
                const bool done = k == kSilent ? RequestsHeard(farm.device(k)) == 1
                                               : stations[k]->heard.size() >= kEntryReply.size();
                if (!done) {
                    return false;
                }
            }
            return true;
        },
        5000);
    ASSERT_TRUE(allHeard);
    for (std::size_t k = 0; k < kDevices; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(stations[k]->heard, k == kSilent ? QByteArray() : kEntryReply);
        EXPECT_EQ(farm.device(k).inLoader(), k != kSilent);
        EXPECT_EQ(RequestsHeard(farm.device(k)), 1);
    }
}

// A new connection replaces the old one at once; a reply the delay still held for the old
// connection never reaches the new one.
TEST(DeviceFarm, ANewConnectionNeverHearsTheReplyHeldForTheOldOne) {
    DeviceOptions slow;
    slow.kind = QStringLiteral("13");
    slow.faults.delayMs = 150;
    DeviceFarm farm({slow});
    const std::uint16_t base = StartSomewhere(farm);
    ASSERT_NE(base, 0);

    Listener first;
    ASSERT_TRUE(first.connectTo(base));
    first.socket.write(kEntry);
    ASSERT_TRUE(RunUntil([&] { return RequestsHeard(farm.device(0)) == 1; }, 3000));
    Listener second;
    ASSERT_TRUE(second.connectTo(base));
    ASSERT_TRUE(RunUntil([&] { return first.gone(); }, 3000)) << "the device let go of it";

    second.socket.write(Loader("0001A"));
    ASSERT_TRUE(RunUntil([&] { return RequestsHeard(farm.device(0)) == 2; }, 3000));
    const QByteArray replies = RepliesOnTheWire(farm.device(0));
    ASSERT_TRUE(replies.startsWith(kEntryReply));
    const QByteArray pollReply = replies.sliced(kEntryReply.size());
    ASSERT_FALSE(pollReply.isEmpty());
    ASSERT_TRUE(RunUntil([&] { return second.heard.size() >= pollReply.size(); }, 3000));
    // Longer than the delay, so a leftover piece would have come by now.
    QElapsedTimer settle;
    settle.start();
    RunUntil([&] { return second.heard.size() > pollReply.size() || settle.elapsed() > 300; }, 300);
    EXPECT_EQ(second.heard, pollReply) << "the poll reply alone";
    EXPECT_TRUE(first.heard.isEmpty());
}

// The station sends again after the reply that drops the line: the device resets the
// connection without an answer, and the next connection finds it in its loader with the block.
TEST(DeviceFarm, HangUpResetsTheConnectionAndTheDeviceKeepsItsFlash) {
    DeviceOptions dropping;
    dropping.kind = QStringLiteral("13");
    dropping.faults.hangupAfterBlock = 0;
    DeviceFarm farm({dropping});
    const std::uint16_t base = StartSomewhere(farm);
    ASSERT_NE(base, 0);
    const QByteArray block(256, '\x11');

    Listener first;
    ASSERT_TRUE(first.connectTo(base));
    first.socket.write(kEntry + Loader("0001P0000" + block.toHex().toUpper()));
    ASSERT_TRUE(RunUntil([&] { return RequestsHeard(farm.device(0)) == 2; }, 3000));
    const qsizetype replied = RepliesOnTheWire(farm.device(0)).size();
    ASSERT_TRUE(RunUntil([&] { return first.heard.size() >= replied; }, 3000));
    first.socket.write(Loader("0001A"));
    ASSERT_TRUE(RunUntil([&] { return first.gone(); }, 3000)) << "reset";
    EXPECT_EQ(first.heard.size(), replied) << "no answer to the request after the drop";
    EXPECT_EQ(first.socket.error(), QAbstractSocket::RemoteHostClosedError);

    Listener second;
    ASSERT_TRUE(second.connectTo(base));
    second.socket.write(Loader("0001A"));
    ASSERT_TRUE(
        RunUntil([&] { return !second.heard.isEmpty() && second.heard.endsWith('\r'); }, 3000));
    EXPECT_TRUE(farm.device(0).inLoader());
    EXPECT_EQ(farm.device(0).flash().bytes().left(block.size()), block);
}

// A station that reads slowly: the replies its socket cannot take yet wait in the farm and
// follow, whole and in order, as it reads; the device keeps hearing requests meanwhile.
TEST(DeviceFarm, RepliesTheSocketCannotTakeYetFollowWholeAndInOrder) {
    DeviceOptions healthy;
    healthy.kind = QStringLiteral("13");
    DeviceFarm farm({healthy});
    const std::uint16_t base = StartSomewhere(farm);
    ASSERT_NE(base, 0);

    // A small receive buffer, set before connecting so the window stays small; the station's
    // own buffer small too, and not read from until every request was heard.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(base);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    Listener station;
    station.reading = false;
    ASSERT_TRUE(station.socket.setSocketDescriptor(fd));
    station.socket.setReadBufferSize(small);

    // 12000 block reads of about 520 bytes each: more than the 4 MiB a socket may hold back.
    constexpr int kReads = 12000;
    QByteArray requests = kEntry;
    for (int k = 0; k < kReads; ++k) {
        const QByteArray address4 =
            QByteArray::number(k % 256 * 256, 16).toUpper().rightJustified(4, '0');
        requests += Loader("0001R" + address4);
    }
    station.socket.write(requests);
    ASSERT_TRUE(RunUntil([&] { return RequestsHeard(farm.device(0)) == 1 + kReads; }, 10000))
        << "the device takes every request while its replies wait";

    const QByteArray expected = RepliesOnTheWire(farm.device(0));
    ASSERT_GT(expected.size(), kReads * 500);
    station.reading = true;
    station.heard += station.socket.readAll();
    ASSERT_TRUE(RunUntil([&] { return station.heard.size() >= expected.size(); }, 10000))
        << station.heard.size() << " of " << expected.size();
    EXPECT_EQ(station.heard.size(), expected.size());
    EXPECT_TRUE(station.heard == expected) << "whole and in order";
}

// A reply a fault makes late leaves that much after the processing time; the next one is on
// time again.
TEST(DeviceFarm, ALateReplyLeavesLateAndTheNextOnTime) {
    DeviceOptions late;
    late.kind = QStringLiteral("13");
    late.faults.late.insert("entry", Faults::Late{1, 250});
    DeviceFarm farm({late});
    const std::uint16_t base = StartSomewhere(farm);
    ASSERT_NE(base, 0);

    const Heard entry = Ask(base, kEntry, kEntryReply.size(), 3000);
    EXPECT_EQ(entry.bytes, kEntryReply);
    EXPECT_GE(entry.lastMs, 250);
    const QByteArray poll = Loader("0001A");
    const Heard polled = Ask(base, poll, 1, 3000);
    EXPECT_FALSE(polled.bytes.isEmpty());
    EXPECT_LT(polled.lastMs, 250);
}

// The program shares a count out among a few threads, each with a farm for a run of devices:
// device k still answers on base + k with its own faults, and writes its image as number k.
TEST(FarmThreads, EachShareServesItsDevicesOnTheirOwnPorts) {
    DeviceOptions healthy;
    healthy.kind = QStringLiteral("13");
    DeviceOptions silent = healthy;
    silent.faults.silent = true;
    constexpr int kDevices = 5;
    std::vector<DeviceOptions> devices(kDevices, healthy);
    devices[3] = silent; // in the second share
    FarmThreads farms(devices, 2, {});
    std::uint16_t base = 0;
    for (int attempt = 0; attempt < 10 && base == 0; ++attempt) {
        const auto candidate =
            static_cast<std::uint16_t>(10000 + (::getpid() * 137 + attempt * 4099) % 22000);
        base = farms.start(candidate) ? candidate : 0;
    }
    ASSERT_NE(base, 0);
    for (int k = 0; k < kDevices; ++k) {
        // The farms run on their own threads: this one may block.
        const Heard heard = Ask(static_cast<std::uint16_t>(base + k), kEntry, kEntryReply.size(),
                                k == 3 ? 300 : 3000);
        EXPECT_EQ(heard.bytes, k == 3 ? QByteArray() : kEntryReply) << "device " << k;
    }
    farms.stop();
    EXPECT_FALSE(Listening(base)) << "stopped";

    DeviceFarm secondShare({healthy, healthy}, 3);
    secondShare.setImageOut(QStringLiteral("/tmp/flash-%N%.bin"));
    EXPECT_EQ(secondShare.imageOutFor(1), QStringLiteral("/tmp/flash-4.bin"));
}

// A port taken in one share leaves none of the others listening, and names the port.
TEST(FarmThreads, APortTakenInOneShareStartsNone) {
    DeviceOptions healthy;
    healthy.kind = QStringLiteral("13");
    FarmThreads farms(std::vector<DeviceOptions>(4, healthy), 2, {});
    for (int attempt = 0; attempt < 10; ++attempt) {
        const auto base =
            static_cast<std::uint16_t>(10000 + (::getpid() * 139 + attempt * 4099) % 22000);
        // Taken before the farms start: the last device's port, in the second share.
        QTcpServer taken;
        if (!taken.listen(QHostAddress::LocalHost, static_cast<quint16>(base + 3))) {
            continue;
        }
        std::uint16_t failed = 0;
        if (farms.start(base, &failed)) {
            continue; // address reuse let it share the port: no refusal to see here
        }
        if (failed != base + 3) {
            continue; // another program held one of the other ports
        }
        EXPECT_FALSE(Listening(base)) << "the first share stopped again";
        return;
    }
    FAIL() << "no free run of ports to try";
}

} // namespace
} // namespace uprovia::devsim
