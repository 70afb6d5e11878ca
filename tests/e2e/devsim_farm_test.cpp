// Many simulated devices in one process over real loopback TCP: device k answers on base + k,
// each with its own state, and a reply the faults hold back leaves in its pieces, in order,
// from the event loop's timers.
#include "device_farm.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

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

TEST(DeviceFarm, EachDeviceOnItsOwnPortWithItsOwnFaults) {
    DeviceOptions healthy;
    healthy.kind = QStringLiteral("13");
    DeviceOptions chunked = healthy;
    chunked.faults.chunkBytes = 5;
    chunked.faults.chunkGapMs = 40;
    DeviceOptions silent = healthy;
    silent.faults.silent = true;
    DeviceFarm farm({healthy, chunked, silent});
    std::uint16_t base = 0;
    // Below 32768: the system hands out 32768-60999 to outgoing connections, which may hold one.
    for (int attempt = 0; attempt < 5 && base == 0; ++attempt) {
        const auto candidate =
            static_cast<std::uint16_t>(10000 + (::getpid() + attempt * 7) % 22000);
        base = farm.start(candidate) ? candidate : 0;
    }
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

} // namespace
} // namespace uprovia::devsim
