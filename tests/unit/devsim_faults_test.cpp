// Each fault option of the simulated device does what it says, and nothing else.
#include "devsim_exchange.h"

#include "confirmation_codes.h"

#include <gtest/gtest.h>

#include <ostream>

namespace uprovia::devsim {
namespace {

using testing::EnterLoader;
using testing::Exchange;
using testing::Options;
using testing::StationExchange;

// Builds a program request: "P", the address as four upper-case hex digits, then 64 bytes of fill
// as 128 upper-case hex characters. For example, Block(0x40) gives "P0040" followed by "5A"
// sixty-four times.
QByteArray Block(std::uint32_t address, char fill = '\x5A') {
    return QString::asprintf("P%04X", address).toLatin1() + QByteArray(64, fill).toHex().toUpper();
}

// Kind "31" in its loader with the given faults, exchanged with over TCP (no line speed).
struct FaultyReader {
    // Enters the loader at once, so every request sent through operator() reaches the loader. A
    // failed entry is reported, but the test still runs on.
    explicit FaultyReader(const Faults& faults) : device(WithFaults(faults)) {
        EXPECT_TRUE(EnterLoader(device).answered);
    }
    // Static, because it runs in the member initialiser before device exists. It starts from kind
    // "31" and replaces only the faults.
    static DeviceOptions WithFaults(const Faults& faults) {
        DeviceOptions options = Options("31");
        options.faults = faults;
        return options;
    }
    // Passing 0 as the speed gives the exchange no line speed. Every request goes out in the
    // SohXor frame.
    StationExchange operator()(const QByteArray& text) {
        return Exchange(device, kSohXor, text, 0);
    }

    // Public, so tests can look at frames(), flash() and inLoader() after the exchanges.
    SimulatedDevice device;
};

// A silent device ignores even the loader entry request. It stays out of its loader and logs
// exactly one record, noted "silent".
TEST(Faults, SilentDeviceAnswersNothing) {
    DeviceOptions options = Options("31");
    options.faults.silent = true;
    SimulatedDevice device(options);
    EXPECT_FALSE(Exchange(device, kHtXor, "H01Zx", 19200).answered);
    EXPECT_FALSE(device.inLoader());
    EXPECT_EQ(device.frames().size(), 1);
    EXPECT_EQ(device.frames().front().note, "silent");
}

// With answerPollFrom = 4, polls one to three get no answer. From the fourth poll on each is
// answered with the 13-byte poll reply.
TEST(Faults, AnswerPollFromLeavesTheEarlierPollsUnanswered) {
    Faults faults;
    faults.answerPollFrom = 4;
    FaultyReader reader(faults);
    for (int poll = 1; poll <= 3; ++poll) {
        EXPECT_FALSE(reader("A").answered) << "poll " << poll;
    }
    // Polls four and five are both answered, so the fault does not go quiet again after it first
    // lets a poll through.
    EXPECT_EQ(reader("A").reply.ReplyLength, 13);
    EXPECT_EQ(reader("A").reply.ReplyLength, 13);
}

// For the CRC kind the counted attempts are the loader entry requests. With answerPollFrom = 2 the
// first entry goes unanswered and the second gets the 29-byte reply.
TEST(Faults, AnswerPollFromCountsTheEntryAttemptsOfTheCrcKind) {
    DeviceOptions options = Options("10");
    options.faults.answerPollFrom = 2;
    SimulatedDevice device(options);
    const QByteArray entry = QByteArray("0001Zx") + kEntryCode10;
    EXPECT_FALSE(Exchange(device, kSohCrc, entry, 19200).answered);
    EXPECT_EQ(Exchange(device, kSohCrc, entry, 19200).reply.ReplyLength, 29);
}

// One drop fault: arm fills one of the drop maps in Faults with a count of 2, hit is the command
// it targets, and other is a command it must not touch.
struct DropCase {
    const char* name;
    void (*arm)(Faults&);
    QByteArray hit;   // the command the fault is armed for
    QByteArray other; // a command it must leave alone
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const DropCase& c, std::ostream* out) {
    *out << c.name;
}

class DropFault : public ::testing::TestWithParam<DropCase> {};

// The other command is sent first, so a fault tripped by any command would show there. The hit
// command then loses exactly its first two attempts, and the third and fourth pass.
TEST_P(DropFault, FirstAttemptsGoUnansweredThenTheCommandWorks) {
    const DropCase& c = GetParam();
    Faults faults;
    c.arm(faults);
    FaultyReader reader(faults);
    EXPECT_TRUE(reader(c.other).passed());
    EXPECT_FALSE(reader(c.hit).answered);
    EXPECT_FALSE(reader(c.hit).answered);
    EXPECT_TRUE(reader(c.hit).passed());
    EXPECT_TRUE(reader(c.hit).passed());
}

// The write key 2 goes with Block(0x80), as 0x80 / 64 = 2, and the read key 9 goes with R0240, as
// 0x240 / 64 = 9. Both keys fit a block number. The erase key is the address 0x200 itself.
INSTANTIATE_TEST_SUITE_P(
    EachDrop, DropFault,
    ::testing::Values(
        DropCase{"Write", [](Faults& f) { f.dropWrite.insert(2, 2); }, Block(0x80), Block(0x40)},
        DropCase{"Read", [](Faults& f) { f.dropRead.insert(9, 2); }, "R0240", "R0200"},
        DropCase{"Erase", [](Faults& f) { f.dropErase.insert(0x200, 2); }, "E0200", "E0000"}),
    [](const ::testing::TestParamInfo<DropCase>& testCase) {
        // Names each generated test after its case, for example EachDrop/DropFault.Write.
        return std::string(testCase.param.name);
    });

// badCheck counts per command: the first two program replies fail the station's check and the
// third passes. Reads are untouched. The key "identify" spoils only the first reply to "B".
TEST(Faults, BadCheckSpoilsTheFirstRepliesToThatCommandOnly) {
    Faults faults;
    faults.badCheck.insert("P", 2);
    faults.badCheck.insert("identify", 1);
    FaultyReader reader(faults);
    // A spoiled reply still arrives, which is what tells a bad check apart from a drop.
    const auto spoiled = reader(Block(0));
    EXPECT_TRUE(spoiled.answered);
    EXPECT_EQ(spoiled.result, ReplyCollector::Result::Failed);
    EXPECT_EQ(reader(Block(0)).result, ReplyCollector::Result::Failed);
    EXPECT_TRUE(reader(Block(0)).passed());
    EXPECT_TRUE(reader("R0000").passed());
    EXPECT_EQ(reader("B").result, ReplyCollector::Result::Failed);
    EXPECT_TRUE(reader("B").passed());
}

// late holds, per command, how many replies to delay and by how many ms. Polls come out delayed
// 1230, 1230, then 0. Programming is never delayed, and only the first read is delayed, by 40 ms.
TEST(Faults, LateDelaysTheFirstRepliesToThatCommandOnly) {
    Faults faults;
    faults.late.insert("poll", {2, 1230});
    faults.late.insert("R", {1, 40});
    FaultyReader reader(faults);
    for (const int lateMs : {1230, 1230, 0}) {
        const auto poll = reader("A");
        EXPECT_TRUE(poll.passed());
        EXPECT_EQ(poll.answer.lateMs, lateMs);
    }
    EXPECT_EQ(reader(Block(0)).answer.lateMs, 0);
    EXPECT_EQ(reader("R0000").answer.lateMs, 40);
    EXPECT_EQ(reader("R0000").answer.lateMs, 0);
    // Counting back from the end past the second read's reply and request, size() - 3 is the
    // record of the delayed first read's reply.
    EXPECT_EQ(reader.device.frames().at(reader.device.frames().size() - 3).note, "late by 40 ms");
}

// The read reply carries lower-case hex, so it still passes the check but differs from the
// upper-case text a verify step compares. The hex starts at index 2, like readOffset 3 (one-based)
// for kind "31" in the flash tests.
TEST(Faults, LowercaseReadPassesTheCheckButNotTheComparison) {
    Faults faults;
    faults.lowercaseRead = true;
    FaultyReader reader(faults);
    ASSERT_TRUE(reader(Block(0, '\xAB')).passed());
    const auto read = reader("R0000");
    EXPECT_TRUE(read.passed());
    EXPECT_EQ(read.reply.ReplyText.mid(2, 128), QByteArray(64, '\xAB').toHex());
    EXPECT_NE(read.reply.ReplyText.mid(2, 128), QByteArray(64, '\xAB').toHex().toUpper());
}

// corrupt lists block numbers: block 1 (bytes 64 to 127) differs in flash even though its program
// reply passed, while block 0 holds exactly the 0x5A fill.
TEST(Faults, CorruptBlockDiffersInFlashAfterProgramming) {
    Faults faults;
    faults.corrupt.append(1);
    FaultyReader reader(faults);
    ASSERT_TRUE(reader(Block(0x00)).passed());
    ASSERT_TRUE(reader(Block(0x40)).passed());
    const QByteArray& flash = reader.device.flash().bytes();
    EXPECT_EQ(flash.mid(0, 64), QByteArray(64, '\x5A'));
    EXPECT_NE(flash.mid(64, 64), QByteArray(64, '\x5A'));
}

// The raw answer is longer than the 13-byte poll reply because noise comes first. The station's
// collector still finds a passing 13-byte reply in it.
TEST(Faults, NoiseBeforeTheStartByteIsDroppedByTheStationsCollector) {
    Faults faults;
    faults.noise = true;
    FaultyReader reader(faults);
    const auto poll = reader("A");
    EXPECT_TRUE(poll.passed());
    EXPECT_EQ(poll.reply.ReplyLength, 13);
    EXPECT_GT(poll.answer.reply.size(), 13) << "garbage came first";
}

// hangupAfterBlock = 1 flags the hang-up on the reply to block 1 (address 0x40) and not on the
// reply to block 0.
TEST(Faults, HangupFollowsTheNamedBlockOnlyAndOnlyOnce) {
    Faults faults;
    faults.hangupAfterBlock = 1;
    FaultyReader reader(faults);
    EXPECT_FALSE(reader(Block(0x00)).answer.hangUp);
    const auto last = reader(Block(0x40));
    EXPECT_TRUE(last.passed()) << "the block's reply still goes out";
    EXPECT_TRUE(last.answer.hangUp);
    EXPECT_EQ(reader.device.frames()[reader.device.frames().size() - 2].note,
              "the line drops after this reply");
    // The line came back: the device is still in its loader and the next upgrade gets through.
    EXPECT_TRUE(reader.device.inLoader());
    // A second pass over blocks 0 and 1 carries no hang-up, so the fault fires once only.
    EXPECT_EQ(reader("A").reply.ReplyLength, 13);
    EXPECT_FALSE(reader(Block(0x00)).answer.hangUp);
    const auto again = reader(Block(0x40));
    EXPECT_TRUE(again.passed());
    EXPECT_FALSE(again.answer.hangUp);
}

// Four exchanges give six records. The poll before entry is ignored (one record), the entry makes
// a request and a reply (two), the poll at 19200 meets a device listening at 115200 (one), and the
// poll at 115200 makes a request and a reply (two).
TEST(FrameLog, RecordsEveryRequestAndReplyWithSpeedAndReason) {
    SimulatedDevice device(Options("31"));
    Exchange(device, kSohXor, "A", 19200);
    const StationExchange entry = Exchange(device, kHtXor, "H01Zx", 19200);
    Exchange(device, kSohXor, "A", 19200);
    Exchange(device, kSohXor, "A", 115200);
    const QList<FrameRecord> frames = device.frames();
    ASSERT_EQ(frames.size(), 6);
    EXPECT_EQ(frames[0].note, "running program ignores it");
    EXPECT_EQ(frames[1].frame, "HtXor");
    EXPECT_EQ(frames[1].text, "H01Zx");
    EXPECT_EQ(frames[1].wireBytes, BuildRequest(kHtXor, "H01Zx").size());
    EXPECT_EQ(frames[1].wire, BuildRequest(kHtXor, "H01Zx"));
    EXPECT_FALSE(frames[2].received);
    EXPECT_EQ(frames[2].wireBytes, entry.answer.reply.size());
    EXPECT_EQ(frames[2].wire, entry.answer.reply);
    EXPECT_EQ(frames[2].frame, "HtXor");
    EXPECT_EQ(frames[3].note, "line at 19200, listening at 115200");
    EXPECT_EQ(frames[4].baud, 115200);
    EXPECT_FALSE(frames[5].received);
    EXPECT_EQ(frames[5].baud, 115200) << "a reply goes out at the speed its request came in";
    EXPECT_EQ(frames[5].text.left(1), "A");
    // Each JSON line is one object ending in a newline, and it carries the speed and the wire
    // bytes as lower-case hex from toHex().
    EXPECT_TRUE(ToJsonLine(frames[4]).endsWith("}\n"));
    EXPECT_TRUE(ToJsonLine(frames[4]).contains("\"baud\":115200"));
    EXPECT_TRUE(
        ToJsonLine(frames[4]).contains("\"hex\":\"" + BuildRequest(kSohXor, "A").toHex() + '"'));
}

// A device that keeps no records (as each of a farm's) answers byte for byte as one that does,
// faults included: the records are only what the log shows.
TEST(Faults, ADeviceThatKeepsNoRecordsAnswersTheSame) {
    // Two readers get the same faults, and only one stops keeping records. Each request goes to
    // both in turn, so counted faults (the first program spoiled, the first read late) must hit
    // the same attempt on both.
    Faults faults;
    faults.badCheck.insert("P", 1);
    faults.late.insert("R", {1, 40});
    FaultyReader keeping(faults);
    FaultyReader silentLog(faults);
    silentLog.device.setKeepFrames(false);
    // Counted after setKeepFrames(false), so it holds only what the loader entry logged. Equality
    // at the end shows no request added a record.
    const qsizetype framesBefore = silentLog.device.frames().size(); // the entry's
    for (const QByteArray& request :
         {Block(0, '\xAB'), Block(0, '\xAB'), QByteArray("R0000"), QByteArray("R0000"),
          QByteArray("B"), QByteArray("Q"), QByteArray("X")}) {
        const StationExchange kept = keeping(request);
        const StationExchange notKept = silentLog(request);
        EXPECT_EQ(notKept.answer.reply, kept.answer.reply) << request.constData();
        EXPECT_EQ(notKept.answer.lateMs, kept.answer.lateMs) << request.constData();
        EXPECT_EQ(notKept.answer.note, kept.answer.note) << request.constData();
    }
    EXPECT_FALSE(keeping.device.frames().isEmpty());
    EXPECT_EQ(silentLog.device.frames().size(), framesBefore);
}

} // namespace
} // namespace uprovia::devsim
