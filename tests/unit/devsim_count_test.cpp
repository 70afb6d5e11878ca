// Many devices from one simulator: --count gives each its own port and its own faults, and a
// reply's pieces leave when the faults say, without a thread blocking for them.
#include "command_line.h"
#include "reply_schedule.h"

#include <gtest/gtest.h>

namespace uprovia::devsim {
namespace {

// Splits on spaces while skipping empty parts, then prepends the program name that
// ParseCommandLine expects first.
bool Parse(const char* arguments, CommandLine& line, QString& error) {
    QStringList list = QString::fromLatin1(arguments).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    list.prepend(QStringLiteral("uprovia-devsim"));
    return ParseCommandLine(list, line, error);
}

TEST(CountedDevices, EachHasTheIdItsPortAndOnlyTheFaultsAimedAtIt) {
    CommandLine line;
    QString error;
    // Options before the first --fault-device reach all five devices. --fault-device N, written
    // with a space or with =, aims the options after it at the device with zero-based index N, and
    // naming the same N again adds to that device.
    ASSERT_TRUE(Parse("--kind 13 --count 5 --tcp 21000 --id 7 --corrupt 2 --image-out "
                      "/tmp/flash-%N%.bin --fault-device 1 --silent --fault-device=3 --model "
                      "QL999 --drop-write 4:1 --fault-device 1 --noise",
                      line, error))
        << qPrintable(error);
    EXPECT_EQ(line.count, 5);
    // The --tcp value is the first device's port, which is why the reject list refuses 100 devices
    // from 65500: they would run past 65535.
    EXPECT_EQ(line.tcpPort, 21000);
    EXPECT_FALSE(line.pty) << "counted devices are on TCP only";
    // The path keeps its %N% placeholder. Three devices sharing a plain file name are refused,
    // while a single device may use one.
    EXPECT_EQ(line.imageOut, QStringLiteral("/tmp/flash-%N%.bin"));

    // CountedDevices expands the parsed line into one DeviceOptions per device in index order, so
    // k is the number --fault-device uses.
    const std::vector<DeviceOptions> devices = CountedDevices(line);
    ASSERT_EQ(devices.size(), 5U);
    for (std::size_t k = 0; k < devices.size(); ++k) {
        const DeviceOptions& device = devices[k];
        EXPECT_EQ(device.kind, QStringLiteral("13")) << k;
        EXPECT_EQ(device.id, 7) << k << ": every device has the --id, on a link of its own";
        EXPECT_TRUE(device.bus.isEmpty()) << k;
        EXPECT_EQ(device.faults.corrupt, QList<int>{2}) << k << ": the faults of every device";
        EXPECT_EQ(device.faults.silent, k == 1) << k;
        EXPECT_EQ(device.faults.noise, k == 1) << k << ": a second --fault-device 1 adds";
        const QMap<int, int> dropWrite = k == 3 ? QMap<int, int>{{4, 1}} : QMap<int, int>();
        EXPECT_EQ(device.faults.dropWrite, dropWrite) << k;
        // --model is allowed after --fault-device, but the reject list refuses it after --fault-id
        // on a bus.
        EXPECT_EQ(device.model, k == 3 ? QByteArray("QL999") : QByteArray()) << k;
    }
}

TEST(CountedDevices, OneDeviceNeedsNoPlaceholder) {
    CommandLine line;
    QString error;
    ASSERT_TRUE(Parse("--kind 31 --count 1 --tcp 5003 --image-out flash.bin", line, error))
        << qPrintable(error);
    EXPECT_EQ(CountedDevices(line).size(), 1U);
}

TEST(CountedDevices, WithoutCountThereAreNone) {
    CommandLine line;
    QString error;
    ASSERT_TRUE(Parse("--kind 31 --tcp 5003", line, error)) << qPrintable(error);
    EXPECT_EQ(line.count, 0);
    EXPECT_TRUE(line.pty);
    EXPECT_TRUE(CountedDevices(line).empty());
}

TEST(CountedDevices, RejectsWhatCannotBeServed) {
    const char* bad[] = {
        "--kind 13 --count 3",                                       // no ports
        "--kind 13 --count 3 --tcp 0",                               // no base
        "--kind 13 --count 0 --tcp 20000",                           // no devices
        "--kind 13 --count 10001 --tcp 20000",                       // too many
        "--kind 13 --count x --tcp 20000",                           // not a number
        "--kind 13 --count 100 --tcp 65500",                         // past the last port
        "--kind 13 --count 3 --tcp 20000 --bus 1,2",                 // a shared line
        "--kind 13 --count 3 --tcp 20000 --link /tmp/x",             // a pty
        "--kind 13 --count 3 --tcp 20000 --image-out flash.bin",     // one file for three
        "--kind 13 --count 3 --tcp 20000 --fault-device 3 --silent", // no device 3
        "--kind 13 --count 3 --tcp 20000 --fault-device -1 --silent",
        "--kind 13 --count 3 --tcp 20000 --fault-device 1",           // nothing aimed
        "--kind 13 --count 3 --tcp 20000 --fault-device",             // no number
        "--kind 13 --count 3 --tcp 20000 --fault-device 1 --delay 5", // the line's timing
        "--kind 13 --count 3 --tcp 20000 --fault-id 1 --silent",      // IDs are all alike
        "--kind 13 --tcp 20000 --fault-device 0 --silent",            // no --count
        "--kind 13 --bus 1,2 --fault-id 2 --model QL999",             // model only by number
    };
    // Every case must fail and leave a message; the trailing notes give the reason each is
    // refused.
    for (const char* arguments : bad) {
        CommandLine line;
        QString error;
        EXPECT_FALSE(Parse(arguments, line, error)) << arguments;
        EXPECT_FALSE(error.isEmpty()) << arguments;
    }
}

// ScheduleReply takes the reply, the request's length, the wire baud and the faults, and returns
// the pieces with the time each is due.
TEST(ReplySchedule, PiecesLeaveAsTheFaultsShapeThem) {
    using std::chrono::milliseconds;
    using std::chrono::nanoseconds;
    const QByteArray reply = "ABCDEFGHIJ";
    Faults none;
    Faults delayed;
    delayed.delayMs = 30;
    Faults chunked;
    chunked.chunkBytes = 4;
    chunked.chunkGapMs = 20;
    // 11 bits a byte at 11000 baud: one millisecond a byte.
    const nanoseconds byte = milliseconds(1);
    // Unpaced, a delay shifts the single piece and chunk gaps add up: ABCD at 0, EFGH at 20 ms, IJ
    // at 40 ms. Paced at 1 ms a byte, the request's 5 bytes come first and the reply leaves 5
    // bytes at a time, each piece due once its last byte is sent. With the 30 ms delay, ABCDE is
    // due at 30+5+5 = 40 ms and FGHIJ at 45 ms.
    const struct {
        const char* name;
        const Faults& faults;
        int wireBaud;
        QList<ReplyPiece> pieces;
    } cases[] = {
        {"nothing shapes it", none, 0, {{nanoseconds(0), reply}}},
        {"a delay", delayed, 0, {{milliseconds(30), reply}}},
        {"chunks with gaps",
         chunked,
         0,
         {{nanoseconds(0), "ABCD"}, {milliseconds(20), "EFGH"}, {milliseconds(40), "IJ"}}},
        {"paced: the request's 5 bytes, then each byte's time, in pieces of 5 ms",
         delayed,
         11000,
         {{milliseconds(30) + 5 * byte + 5 * byte, "ABCDE"},
          {milliseconds(30) + 5 * byte + 10 * byte, "FGHIJ"}}},
        {"chunks on a paced wire",
         chunked,
         11000,
         {{5 * byte + 4 * byte, "ABCD"},
          {5 * byte + 8 * byte + milliseconds(20), "EFGH"},
          {5 * byte + 10 * byte + milliseconds(40), "IJ"}}},
    };
    for (const auto& c : cases) {
        // The 5 is the request length that a paced wire accounts for first. Chunked at 11000 baud,
        // ABCD is due at 5+4 = 9 ms, EFGH at 5+8+20 = 33 ms and IJ at 5+10+40 = 55 ms.
        const QList<ReplyPiece> pieces = ScheduleReply(reply, 5, c.wireBaud, c.faults);
        ASSERT_EQ(pieces.size(), c.pieces.size()) << c.name;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].bytes, c.pieces[i].bytes) << c.name << " piece " << i;
            // Both lists hold ReplyPiece, so comparing raw counts compares the same unit.
            EXPECT_EQ(pieces[i].due.count(), c.pieces[i].due.count()) << c.name << " piece " << i;
        }
    }
    // An empty reply yields no pieces at all, not one empty piece.
    EXPECT_TRUE(ScheduleReply({}, 5, 0, none).isEmpty()) << "no reply, no piece";
}

} // namespace
} // namespace uprovia::devsim
