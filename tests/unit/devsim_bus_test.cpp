// Several simulated devices on one shared line: who acts on which request, what the line
// carries when several answer at once, and faults aimed at one device.
#include "devsim_exchange.h"

#include "confirmation_codes.h"
#include "devsim_server.h"
#include "simulated_bus.h"

#include <gtest/gtest.h>

#include <ostream>

namespace uprovia::devsim {
namespace {

using testing::Exchange;
using testing::Options;

// The device ids on every shared line in this file, in the order the bus lists them.
const QList<int> kLine{1, 2, 3};

// Options(kind) builds a single device. Giving it the bus list puts one device of that kind on the
// line for each id in kLine.
DeviceOptions BusOptions(const char* kind) {
    DeviceOptions options = Options(kind);
    options.bus = kLine;
    return options;
}

// Collects, in the bus's order, the ids whose simulated device is currently in its loader.
QList<int> InLoader(const SimulatedBus& bus) {
    QList<int> ids;
    for (const int id : bus.ids()) {
        if (bus.device(id)->inLoader()) {
            ids.append(id);
        }
    }
    return ids;
}

// The devices whose replies the last request drew, as the frame log names them.
QList<int> Answering(const SimulatedBus& bus) {
    QList<int> ids;
    // Walks back from the newest frame while the frames are not received, that is, while they are
    // replies. It stops at the request that drew them and prepends each id to keep the log's
    // order. A reply naming no device shows up as -1.
    for (qsizetype i = bus.frames().size() - 1; i >= 0 && !bus.frames()[i].received; --i) {
        ids.prepend(bus.frames()[i].devices.value(0, -1));
    }
    return ids;
}

// One request to send: its framing, its text and the baud rate it is sent at.
struct Step {
    const FrameFormat* format;
    QByteArray text;
    int baud;
};

// One row: the requests that set the line up, the request under test, and what should answer it,
// be readable and be in a loader afterwards.
struct BusCase {
    const char* name;
    const char* kind;
    QList<Step> before; // sent first; what they draw does not matter here
    Step request;
    QList<int> answering; // devices that answer it
    bool readable;        // the station's collector takes what arrives
    QList<int> inLoader;  // devices in their loader afterwards
};

void PrintTo(const BusCase& c, std::ostream* out) {
    *out << c.name;
}

class WhoAnswers : public ::testing::TestWithParam<BusCase> {};

// Checks who answered, whether the station can read it, who is in a loader, and what the request's
// own log record says.
TEST_P(WhoAnswers, DevicesActOnTheirOwnIdAndOnRequestsWithoutAny) {
    const BusCase& c = GetParam();
    SimulatedBus bus(BusOptions(c.kind));
    for (const Step& step : c.before) {
        Exchange(bus, *step.format, step.text, step.baud);
    }
    const auto exchange = Exchange(bus, *c.request.format, c.request.text, c.request.baud);
    EXPECT_EQ(Answering(bus), c.answering);
    // answered holds as soon as any device replies, even as garbage. passed() also needs the
    // collector to accept the bytes, which a collision prevents.
    EXPECT_EQ(exchange.answered, !c.answering.isEmpty());
    EXPECT_EQ(exchange.passed(), c.readable);
    EXPECT_EQ(InLoader(bus), c.inLoader);
    if (!c.answering.isEmpty()) {
        // The request's record sits just before its replies. With three answering devices that is
        // the fifth-last frame from the end.
        EXPECT_EQ(bus.frames()[bus.frames().size() - c.answering.size() - 1].devices, c.answering)
            << "the request's record names who acted on it";
    }
}

// The entry text for kind 13. Each request below puts a four-digit id in front of it.
const QByteArray kEntry13 = QByteArray("Zx") + kEntryCode11;
// One entry per device, in id order. Sending all three puts the whole line in its loader.
const Step kEnter13[] = {{&kSohCrc, "0001" + kEntry13, 19200},
                         {&kSohCrc, "0002" + kEntry13, 19200},
                         {&kSohCrc, "0003" + kEntry13, 19200}};

// Rows cover entries and loader commands with and without ids, showing when one device acts and
// when all do and collide.
INSTANTIATE_TEST_SUITE_P(
    EntryAndLoaderWithAndWithoutIds, WhoAnswers,
    ::testing::Values(
        // ID in the entry request and in every loader command.
        BusCase{"Kind13EntryWakesOnlyItsId",
                "13",
                {},
                {&kSohCrc, "0002" + kEntry13, 19200},
                {2},
                true,
                {2}},
        BusCase{"Kind13PollReachesOnlyItsId",
                "13",
                {kEnter13[0], kEnter13[1], kEnter13[2]},
                {&kSohXorEtx, "0003A", 19200},
                {3},
                true,
                {1, 2, 3}},
        BusCase{"Kind13PollForAnIdOffTheLine",
                "13",
                {kEnter13[0], kEnter13[1], kEnter13[2]},
                {&kSohXorEtx, "0007A", 19200},
                {},
                false,
                {1, 2, 3}},
        BusCase{"Kind10EntryIsItsOwnPoll",
                "10",
                {},
                {&kSohCrc, QByteArray("0002Zx") + kEntryCode10, 19200},
                {2},
                true,
                {2}},
        BusCase{"Kind20ThreeDigitIdEntry", "20", {}, {&kSohCrc, "002Zx", 19200}, {2}, true, {2}},
        // No ID in the entry request: every device of the line wakes, and the entry replies
        // collide.
        BusCase{"Kind40BareEntryWakesEveryDevice",
                "40",
                {},
                {&kSohXor, "Zx", 115200},
                {1, 2, 3},
                false,
                {1, 2, 3}},
        BusCase{"Kind22SumEntryWakesEveryDevice",
                "22",
                {},
                {&kSum, "KGLZx", 9600},
                {1, 2, 3},
                false,
                {1, 2, 3}},
        // No ID in the loader's commands: every device in its loader answers.
        BusCase{"Kind40BarePollCollides",
                "40",
                {{&kSohXor, "Zx", 115200}},
                {&kSohXor, "A", 115200},
                {1, 2, 3},
                false,
                {1, 2, 3}},
        BusCase{
            "Kind31ShortAddressEntryWakesOne", "31", {}, {&kHtXor, "A02Zx", 19200}, {2}, true, {2}},
        BusCase{"Kind31BarePollReachesTheOneInItsLoader",
                "31",
                {{&kHtXor, "H02Zx", 19200}},
                {&kSohXor, "A", 115200},
                {2},
                true,
                {2}},
        BusCase{"Kind90EntryWithIdPollWithout",
                "90",
                {{&kSohCrc, QByteArray("0001Zx") + kEntryCode90, 19200}},
                {&kSohXor, "A", 19200},
                {1},
                true,
                {1}},
        // The bare entry wakes all; the loader's commands carry the short address.
        BusCase{"Kind75ShortAddressedLoaderAfterABareEntry",
                "75",
                {{&kSohXor, "Zx", 19200}},
                {&kHtXor, "A02za", 19200},
                {2},
                true,
                {1, 2, 3}}),
    [](const ::testing::TestParamInfo<BusCase>& testCase) {
        // The test framework wants a std::string for the generated name, so the row's name is
        // copied into one.
        return std::string(testCase.param.name);
    });

TEST(Collision, GarblesEvenIdenticalRepliesPastEveryCollector) {
    const QByteArray poll = BuildReply(ReplyFrame::StxXor, "A READY  ");
    const QByteArray entry = BuildReply(ReplyFrame::Sum, "KGLZx");
    for (const QList<QByteArray>& replies :
         {QList<QByteArray>{poll, poll}, QList<QByteArray>{entry, entry, entry},
          QList<QByteArray>{poll, entry}}) {
        // For each mix of replies, the colliding line is as long as the longest reply. In these
        // lists the front and back replies are the only lengths present.
        const QByteArray line = CollideReplies(replies);
        EXPECT_EQ(line.size(), std::max(replies.front().size(), replies.back().size()))
            << "as long as the longest reply";
        // Every byte has its top bit set, so a collector can never find a frame start or a
        // terminator in it.
        for (const char byte : line) {
            EXPECT_NE(static_cast<unsigned char>(byte) & 0x80, 0)
                << "no byte is a start byte or a terminator";
        }
    }
    // Each device's bits stay on the line: the OR of what was driven.
    const QByteArray line = CollideReplies({QByteArray("\x01\x10", 2), QByteArray("\x02", 1)});
    // The bits each device drove are ORed, with the top bit added: 0x01 | 0x02 gives 0x03 and then
    // 0x83, and 0x10 alone becomes 0x90.
    EXPECT_EQ(line, QByteArray("\x83\x90", 2));
}

TEST(Collision, LogNamesTheDevicesAndSaysTheLineCarriesGarbage) {
    // Kind 40's bare entry carries no id, so all three devices wake and answer at once.
    SimulatedBus bus(BusOptions("40"));
    const auto entry = Exchange(bus, kSohXor, "Zx", 115200);
    EXPECT_EQ(entry.answer.reply, CollideReplies({BuildReply(ReplyFrame::StxXor, "Zx"),
                                                  BuildReply(ReplyFrame::StxXor, "Zx"),
                                                  BuildReply(ReplyFrame::StxXor, "Zx")}));
    const QList<FrameRecord>& frames = bus.frames();
    // Four frames: the request, then one reply for each of the three devices.
    ASSERT_EQ(frames.size(), 4);
    EXPECT_EQ(frames[0].devices, kLine);
    EXPECT_EQ(frames[0].note, "enters the loader");
    // In the JSON line, ids are written as four-digit strings.
    EXPECT_TRUE(ToJsonLine(frames[0]).contains(R"("devices":["0001","0002","0003"])"));
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(frames[i].received);
        EXPECT_EQ(frames[i].devices, QList<int>{i});
        EXPECT_EQ(frames[i].text, "Zx") << "what the device meant to send";
        EXPECT_EQ(frames[i].note,
                  "collision: 0001, 0002, 0003 answered at once; the line carries garbage");
    }
}

TEST(SharedLine, RecordOfAnAddressedRequestSaysWhyTheOthersKeptQuiet) {
    SimulatedBus bus(BusOptions("13"));
    // Before any entry, the last frame is this poll's own record, since no device answered it.
    Exchange(bus, kSohXorEtx, "0002A", 19200);
    EXPECT_EQ(bus.frames().back().note, "running program ignores it");
    Exchange(bus, kSohCrc, "0002" + kEntry13, 19200);
    Exchange(bus, kSohXorEtx, "0002A", 19200);
    // Second from the end is the poll. The last frame is device 2's reply.
    const FrameRecord& poll = bus.frames()[bus.frames().size() - 2];
    EXPECT_EQ(poll.devices, QList<int>{2});
    EXPECT_EQ(poll.note, "0001: running program ignores it; 0003: running program ignores it");
}

TEST(SharedLine, LoneDeviceLogsAsItAlwaysDid) {
    // A bus built from single-device options is not shared and keeps just the one id it was given.
    SimulatedBus lone(Options("31", 7));
    EXPECT_FALSE(lone.shared());
    EXPECT_EQ(lone.ids(), QList<int>{7});
    Exchange(lone, kHtXor, "A07Zx", 19200);
    // Two frames, the request and the one reply, with the same count as the device's own log, so
    // the bus adds no records of its own.
    ASSERT_EQ(lone.frames().size(), 2);
    EXPECT_EQ(lone.frames().size(), lone.first().frames().size());
    for (const FrameRecord& record : lone.frames()) {
        // Records of a lone device name no devices, and their JSON lines leave the key out
        // entirely.
        EXPECT_TRUE(record.devices.isEmpty());
        EXPECT_FALSE(ToJsonLine(record).contains("devices"));
    }
}

// Kind 13, every device in its loader; block 0 programmed on each, then read back.
struct AimedFaultLine {
    // Sends the three kind 13 entries, so every device that isn't silenced starts in its loader.
    explicit AimedFaultLine(const DeviceOptions& options) : bus(options) {
        for (const Step& entry : kEnter13) {
            Exchange(bus, *entry.format, entry.text, entry.baud);
        }
    }
    // Builds a write of block 0 for one device. For example, id 2 gives "0002P0000" followed by
    // 512 upper-case hex digits for 256 bytes. The return says whether the station could read the
    // answer.
    bool Program(int id, const QByteArray& data) {
        const QByteArray head = QByteArray::number(id).rightJustified(4, '0') + "P0000";
        return Exchange(bus, kSohXorEtx, head + data.toHex().toUpper(), 19200).passed();
    }
    // Tests read its device flash and frame log directly.
    SimulatedBus bus;
};

TEST(AimedFaults, CorruptFlashOfTheMiddleDeviceOnly) {
    DeviceOptions options = BusOptions("13");
    // Only device 2 gets its own faults, with block 0 corrupted.
    options.faultsOf(2).corrupt = {0};
    AimedFaultLine line(options);
    const QByteArray block(256, '\x5A');
    for (const int id : kLine) {
        ASSERT_TRUE(line.Program(id, block)) << id;
    }
    EXPECT_EQ(line.bus.device(1)->flash().bytes().left(256), block);
    EXPECT_NE(line.bus.device(2)->flash().bytes().left(256), block);
    EXPECT_EQ(line.bus.device(3)->flash().bytes().left(256), block);
    // Four frames from the end is the request of the second write, to device 2, since each Program
    // call adds a request and one reply.
    EXPECT_EQ(line.bus.frames()[line.bus.frames().size() - 4].note,
              "0001: for another device; 0002: block corrupted; 0003: for another device");
}

TEST(AimedFaults, SilentDeviceLeavesTheOthersAnswering) {
    DeviceOptions options = BusOptions("13");
    options.faultsOf(3).silent = true;
    AimedFaultLine line(options);
    // The silent device never entered its loader.
    EXPECT_EQ(InLoader(line.bus), (QList<int>{1, 2}));
    EXPECT_TRUE(line.Program(1, QByteArray(256, '\x11')));
    EXPECT_FALSE(line.Program(3, QByteArray(256, '\x11')));
}

TEST(AimedFaults, FaultsOfTheLineApplyToEveryDeviceWithoutFaultsOfItsOwn) {
    DeviceOptions options = BusOptions("13");
    // The line-wide fault makes each device drop its first write of block 0. Device 2 gets its
    // own, empty fault set, which replaces the line's instead of adding to it.
    options.faults.dropWrite.insert(0, 1);
    options.faultsOf(2).dropWrite.clear();
    AimedFaultLine line(options);
    const QByteArray block(256, '\x22');
    EXPECT_FALSE(line.Program(1, block));
    EXPECT_TRUE(line.Program(2, block)) << "its own faults replace the line's";
    EXPECT_FALSE(line.Program(3, block));
    // The drop is counted per device: device 1's second write of block 0 passes.
    EXPECT_TRUE(line.Program(1, block));
}

TEST(AimedFaults, HangUpOfOneDeviceDropsTheWholeLine) {
    DeviceOptions options = BusOptions("13");
    // Only device 2 hangs up after block 0.
    options.faultsOf(2).hangupAfterBlock = 0;
    AimedFaultLine line(options);
    const QByteArray block(256, '\x33');
    const auto first = Exchange(line.bus, kSohXorEtx, "0001P0000" + block.toHex().toUpper(), 0);
    EXPECT_FALSE(first.answer.hangUp);
    const auto second = Exchange(line.bus, kSohXorEtx, "0002P0000" + block.toHex().toUpper(), 0);
    EXPECT_TRUE(second.passed());
    // Device 2's write is still answered, and then the hang-up reaches the station as if the whole
    // line dropped.
    EXPECT_TRUE(second.answer.hangUp);
}

TEST(ImageOut, EachDeviceGetsItsOwnFile) {
    DevsimServer line(BusOptions("13"));
    // %ID% becomes the device's four-digit id, so each device gets its own image file.
    line.setImageOut(QStringLiteral("/tmp/flash-%ID%.bin"));
    EXPECT_EQ(line.imageOutFor(2), QStringLiteral("/tmp/flash-0002.bin"));
    EXPECT_EQ(line.deviceIds(), kLine);
    // An id that isn't on the line gives an empty flash and a device that never started.
    EXPECT_TRUE(line.flash(4).isEmpty()) << "no device 0004 on the line";
    EXPECT_FALSE(line.started(4));
}

} // namespace
} // namespace uprovia::devsim
