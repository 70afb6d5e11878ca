// Several simulated devices on one shared line, over a real pseudo-terminal and real TCP on
// 127.0.0.1: a station upgrades one device after the other through the same address.
#include "devsim_server.h"

#include "any_link/make_tcp_link.h"
#include "confirmation_codes.h"
#include "link/clock.h"
#include "link/exchanger.h"
#include "link/serial_link.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>

namespace uprovia::devsim {
namespace {

using std::chrono::nanoseconds;
using std::chrono::steady_clock;

// Two blocks make up each image, so the upgrade loop below runs twice per device and erases once,
// before block 0.
constexpr int kBlock = 256; // kind 13 programs and reads 256 bytes a command

// Pads the ID to four digits, e.g. 5 gives "0005". This prefixes every command and also fills the
// flash-%ID% file names checked at the end.
QByteArray IdText(int id) {
    return QByteArray::number(id).rightJustified(4, '0');
}

// Builds 512 bytes whose byte i is (i * 13 + seed) & 0xFF. With seed 1, byte 0 is 1 and byte 1 is
// 14, so images with different seeds differ and the test can tell the two devices apart.
QByteArray Image(int seed) {
    QByteArray image(2 * kBlock, '\0');
    for (int i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>((i * 13 + seed) & 0xFF);
    }
    return image;
}

enum class Transport { Pty, Tcp };

// Lets gtest print the parameter as "pty" or "tcp" in failure messages.
void PrintTo(Transport transport, std::ostream* out) {
    *out << (transport == Transport::Pty ? "pty" : "tcp");
}

// A station on the line's one address: a serial port on the pty at the controllers' 19200,
// or a TCP connection.
struct Station {
    SystemClock clock;
    std::unique_ptr<Link> link;
    std::unique_ptr<Exchanger> exchanger;
    // Records the last block read-back of an upgrade, which the pty case checks against the line's
    // speed.
    struct Timed {
        nanoseconds elapsed{};
        qsizetype wireBytes = 0; // both ways
    } lastRead;

    // Picks the link by transport, builds the exchanger over it, then opens. A failed open is only
    // an EXPECT failure, so the later exchanges are what fail.
    Station(Transport transport, const DevsimServer& line) {
        LinkSettings settings;
        LinkKind kind = LinkKind::Tcp;
        if (transport == Transport::Pty) {
            link = std::make_unique<SerialLink>(clock);
            kind = LinkKind::Serial;
            settings.ComPortName = line.slavePath();
            settings.ComBaudRate = QStringLiteral("19200,e,8,1");
        } else {
            link = MakeTcpLink(clock);
            settings.NetIP = QStringLiteral("127.0.0.1");
            settings.NetPort = QString::number(line.port());
        }
        exchanger = std::make_unique<Exchanger>(*link, clock);
        EXPECT_TRUE(link->open(kind, settings));
    }

    // Kind 13's connect and upgrade, every command behind the device's ID: entry twice, poll,
    // identify, erase and program each 0x200 bytes, read back, run.
    void Upgrade(int id, const QByteArray& image) {
        const QByteArray head = IdText(id);
        // Neither entry result is checked. The poll after them is the first exchange that must
        // succeed.
        exchanger->ExchangeSohCrc(head + "Zx" + kEntryCode11);
        exchanger->ExchangeSohCrc(head + "Zx" + kEntryCode11);
        ASSERT_TRUE(exchanger->ExchangeSohXorEtx(head + "A"));
        EXPECT_EQ(exchanger->reply().ReplyLength, 17);
        ASSERT_TRUE(exchanger->ExchangeSohXorEtx(head + "B"));
        EXPECT_EQ(exchanger->reply().ReplyText.mid(6, 11), "QL300GA2   ");
        // For 512 bytes, block 0 goes to address "0000" and block 1 to "0100". Only even blocks
        // are erased, so one erase covers each 0x200 bytes.
        for (int block = 0; block * kBlock < image.size(); ++block) {
            const QByteArray address = QString::asprintf("%04X", block * kBlock).toLatin1();
            if (block % 2 == 0) {
                ASSERT_TRUE(exchanger->ExchangeSohXorEtx(head + "E" + address));
            }
            // 256 bytes become 512 upper-case hex digits, the same form the read-back is compared
            // with.
            const QByteArray data = image.mid(block * kBlock, kBlock).toHex().toUpper();
            ASSERT_TRUE(exchanger->ExchangeSohXorEtx(head + "P" + address + data));
            // Only the read-back is timed, not the erase or program before it.
            const auto begin = steady_clock::now();
            ASSERT_TRUE(exchanger->ExchangeSohXorEtx(head + "R" + address));
            // Overwritten on every block, so after the loop it holds the last block's read: the
            // request frame's size plus the reply's length.
            lastRead = {steady_clock::now() - begin,
                        BuildRequest(kSohXorEtx, head + "R" + address).size() +
                            exchanger->reply().ReplyLength};
            EXPECT_EQ(exchanger->reply().ReplyText.mid(6, 2 * kBlock), data);
        }
        EXPECT_TRUE(exchanger->ExchangeSohXorEtx(head + "X"));
    }
};

class BusUpgrade : public ::testing::TestWithParam<Transport> {};

TEST_P(BusUpgrade, TwoDevicesOneAfterTheOtherEachFlashRightTheOtherUntouched) {
    QTemporaryDir dir;
    DeviceOptions options;
    options.kind = QStringLiteral("13");
    // Device 7 is never addressed: it must stay erased and get no image file.
    options.bus = {2, 5, 7};
    if (GetParam() == Transport::Pty) {
        // Only the pty run is paced, so only it checks elapsed time against 19200.
        options.faults.wireRate = WireRate::Line(); // the line's pace, whoever answers
    }
    DevsimServer line(options);
    const QString logPath = dir.filePath(QStringLiteral("frames.jsonl"));
    ASSERT_TRUE(line.setLogFile(logPath));
    line.setImageOut(dir.filePath(QStringLiteral("flash-%ID%.bin")));
    ASSERT_TRUE(GetParam() == Transport::Pty ? line.startPty() : line.startTcp(0));
    // The reference for an untouched device: all 0xFF, as long as device 2's flash.
    const QByteArray erased(line.flash(2).size(), '\xFF');
    const QByteArray first = Image(1);
    const QByteArray second = Image(2);

    Station station(GetParam(), line);
    ASSERT_NO_FATAL_FAILURE(station.Upgrade(2, first));
    EXPECT_TRUE(line.started(2));
    EXPECT_EQ(line.flash(2).left(first.size()), first);
    // Device 5 shares the line with device 2, yet commands prefixed "0002" must not change it.
    EXPECT_EQ(line.flash(5), erased) << "the other device heard nothing for it";
    EXPECT_FALSE(line.started(5));
    EXPECT_FALSE(line.inLoader(5));

    ASSERT_NO_FATAL_FAILURE(station.Upgrade(5, second));
    EXPECT_EQ(line.flash(5).left(second.size()), second);
    EXPECT_EQ(line.flash(2).left(first.size()), first) << "the first device kept its image";
    EXPECT_EQ(line.runCount(2), 1);
    EXPECT_EQ(line.runCount(5), 1);
    EXPECT_EQ(line.flash(7), erased);
    EXPECT_FALSE(line.started(7));

    if (GetParam() == Transport::Pty) {
        // The last read and the 512 hex digits of its reply took their time at the line's 19200.
        EXPECT_GE(station.lastRead.elapsed,
                  nanoseconds(station.lastRead.wireBytes * WireRate::kBitsPerByte *
                              1'000'000'000LL / 19200));
    }
    for (const int id : {2, 5}) {
        // The path uses the four-digit ID, matching the %ID% pattern given to setImageOut.
        QFile image(
            dir.filePath(QStringLiteral("flash-%1.bin").arg(QString::fromLatin1(IdText(id)))));
        ASSERT_TRUE(image.open(QIODevice::ReadOnly)) << id;
        EXPECT_EQ(image.readAll(), line.flash(id)) << id;
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("flash-0007.bin"))));

    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray records = log.readAll();
    // One log record per frame, each record ending in a newline.
    EXPECT_EQ(records.count('\n'), line.frames().size());
    // At least one record names device 0005 alone, so some frame was logged as reaching only that
    // device.
    EXPECT_TRUE(records.contains(R"("devices":["0005"])"));
}

TEST_P(BusUpgrade, BareLoaderCommandToSeveralLoadersCollidesAndIsNeverRead) {
    DeviceOptions options;
    // Without an ID in these commands, every loader on the line takes and answers them.
    options.kind = QStringLiteral("40"); // "Zx" and "A" carry no ID
    options.bus = {1, 2};
    DevsimServer line(options);
    ASSERT_TRUE(GetParam() == Transport::Pty ? line.startPty() : line.startTcp(0));
    Station station(GetParam(), line);
    if (GetParam() == Transport::Pty) {
        // The Station opened at 19200 with even parity, so the port is reopened at the loader's
        // settings.
        station.link->close(); // kind 40 listens at 115200
        LinkSettings settings;
        settings.ComPortName = line.slavePath();
        settings.ComBaudRate = QStringLiteral("115200,n,8,1");
        ASSERT_TRUE(station.link->open(LinkKind::Serial, settings));
    }
    // Fails although both devices end in their loader: both answered and the replies collided.
    EXPECT_FALSE(station.exchanger->ExchangeSohXor("Zx"));
    EXPECT_TRUE(line.inLoader(1));
    EXPECT_TRUE(line.inLoader(2));
    EXPECT_FALSE(station.exchanger->ExchangeSohXor("A"));
    // The failure is not silence: reply bytes were gathered but no frame could be read from them.
    EXPECT_GT(station.exchanger->reply().ReplyLength, 0) << "bytes arrived, none readable";
    EXPECT_EQ(line.frames().back().note,
              "collision: 0001, 0002 answered at once; the line carries garbage");
}

INSTANTIATE_TEST_SUITE_P(OverEachTransport, BusUpgrade,
                         ::testing::Values(Transport::Pty, Transport::Tcp),
                         [](const ::testing::TestParamInfo<Transport>& testCase) {
                             return std::string(testCase.param == Transport::Pty ? "Pty" : "Tcp");
                         });

// A hang-up aimed at one device drops the whole line; the pty comes back with every device
// as it was.
TEST(BusHangup, OneDevicesHangUpDropsTheLineAndEveryDeviceKeepsItsState) {
    DeviceOptions options;
    options.kind = QStringLiteral("13");
    options.bus = {1, 2};
    // Only device 2 drops the line, right after its block 0 is programmed.
    options.faultsOf(2).hangupAfterBlock = 0;
    DevsimServer line(options);
    ASSERT_TRUE(line.startPty());
    const QByteArray block(kBlock, '\x5A');
    {
        Station station(Transport::Pty, line);
        station.exchanger->ExchangeSohCrc(QByteArray("0001Zx") + kEntryCode11);
        station.exchanger->ExchangeSohCrc(QByteArray("0002Zx") + kEntryCode11);
        ASSERT_TRUE(station.exchanger->ExchangeSohXorEtx("0001P0000" + block.toHex().toUpper()));
        ASSERT_TRUE(station.exchanger->ExchangeSohXorEtx("0002P0000" + block.toHex().toUpper()));
        // Device 1 is unreachable too, because the hang-up dropped the shared line and not just
        // device 2.
        EXPECT_FALSE(station.exchanger->ExchangeSohXorEtx("0001A")) << "the line is dead";
        // The wait runs inside the scope. The first Station, still on the old pty, is destroyed at
        // the closing brace, before a new one opens.
        ASSERT_TRUE(line.waitForPtyReopen(1, std::chrono::seconds(10)));
    }
    // The new Station opens slavePath afresh, which now names the reopened pty.
    Station station(Transport::Pty, line);
    for (const int id : {1, 2}) {
        EXPECT_TRUE(line.inLoader(id));
        EXPECT_EQ(line.flash(id).left(kBlock), block);
        ASSERT_TRUE(station.exchanger->ExchangeSohXorEtx(IdText(id) + "A")) << id;
    }
    // Programming block 0 of device 2 again must not drop the line a second time, so the reopen
    // count stays 1.
    ASSERT_TRUE(station.exchanger->ExchangeSohXorEtx("0002P0000" + block.toHex().toUpper()));
    EXPECT_TRUE(station.exchanger->ExchangeSohXorEtx("0002A")) << "no second hang-up";
    EXPECT_EQ(line.ptyReopenCount(), 1);
}

} // namespace
} // namespace uprovia::devsim
