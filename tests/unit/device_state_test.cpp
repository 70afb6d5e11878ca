// What the station knows of a device as it lets go, decided from the evidence in its run, and
// from real runs of the steps where the evidence comes from the wire.
#include "device_run/device_state.h"
#include "firmware_file.h"
#include "recording_view.h"
#include "simulated_bench.h"
#include "station/step_stop.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace uprovia {
namespace {

// The evidence one device's run can leave, one column each.
struct Evidence {
    const char* name;
    bool ran;
    bool bytesCameBack; // the line gave any byte after the connect's first request
    bool loaderAnswered;
    bool upgradeRan;
    bool erasingBegan;
    bool readBackComplete;
    bool runCommandSent; // the upgrade's execute phase sent it
    bool releaseSent;    // a release after a failed model check sent it
    DeviceState state;
};

void PrintTo(const Evidence& e, std::ostream* out) {
    *out << e.name;
}

DeviceRun RunOf(const Evidence& e) {
    DeviceRun run;
    run.ran = e.ran;
    run.connect.anyByteArrived = e.bytesCameBack;
    run.connect.loaderAnswered = e.loaderAnswered;
    if (e.upgradeRan) {
        run.upgrade = UpgradeResult{};
        run.upgrade->erasingBegan = e.erasingBegan;
        run.upgrade->readBackComplete = e.readBackComplete;
        if (e.runCommandSent) {
            run.upgrade->runAnswered = false; // sent, whether answered or not
        }
    }
    if (e.releaseSent) {
        run.release = ReleaseResult{.sent = true, .answered = true, .detail = {}};
    }
    return run;
}

class DeviceStateFromEvidence : public ::testing::TestWithParam<Evidence> {};

TEST_P(DeviceStateFromEvidence, IsDecidedByWhatWasSentAndSeen) {
    EXPECT_EQ(DeviceStateOf(RunOf(GetParam())), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    Evidence, DeviceStateFromEvidence,
    ::testing::Values(
        Evidence{"NeverStarted", false, false, false, false, false, false, false, false,
                 DeviceState::Unreached},
        Evidence{"NothingCameBack", true, false, false, false, false, false, false, false,
                 DeviceState::Unreached},
        // Bad check digits, a stop after the entry's reply: a loader may be listening.
        Evidence{"BytesCameBackButNoLoaderAnswered", true, true, false, false, false, false, false,
                 false, DeviceState::InLoader},
        Evidence{"LoaderAnsweredNothingSent", true, true, true, false, false, false, false, false,
                 DeviceState::InLoader},
        Evidence{"UpgradeFailedBeforeErasing", true, true, true, true, false, false, false, false,
                 DeviceState::InLoader},
        Evidence{"ReleasedAfterAFailedModelCheck", true, true, true, false, false, false, false,
                 true, DeviceState::Released},
        Evidence{"ErasedThenProgramFailed", true, true, true, true, true, false, false, false,
                 DeviceState::InLoaderErased},
        Evidence{"ReadBackWholeButNoRunCommand", true, true, true, true, true, true, false, false,
                 DeviceState::InLoaderErased},
        Evidence{"RunCommandWithoutAWholeReadBack", true, true, true, true, true, false, true,
                 false, DeviceState::InLoaderErased},
        Evidence{"RunCommandAfterAWholeReadBack", true, true, true, true, true, true, true, false,
                 DeviceState::RunningNew}),
    [](const ::testing::TestParamInfo<Evidence>& param) { return param.param.name; });

// The same decision from a real run of the steps against the simulated device: where the
// program phase's opening or the connect's polls go wrong decides what the device was left as.
struct WireCase {
    const char* name;
    const char* code;
    const char* header;
    std::function<void(devsim::Faults&)> fault;
    int stopAtRequest; // a stop is requested as the device hears this request (from 1); 0: none
    DeviceState state;
};

void PrintTo(const WireCase& c, std::ostream* out) {
    *out << c.name;
}

class DeviceStateOnTheWire : public ::testing::TestWithParam<WireCase> {};

TEST_P(DeviceStateOnTheWire, SaysWhatTheDeviceMayHaveBeenLeftAs) {
    const WireCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fw.QLB"));
    ASSERT_TRUE(testing::WriteFirmwareFile(path, c.header, testing::PatternImage(64 * 12)));
    devsim::DeviceOptions options;
    options.kind = QString::fromLatin1(c.code);
    c.fault(options.faults);
    testing::SimulatedBench bench(options);
    StepStop stop;
    int heard = 0;
    bench.heard = [&](const QString&) {
        if (++heard == c.stopAtRequest) {
            stop.request();
        }
    };
    testing::RecordingView view;
    StepInputs common;
    common.filePath = path;
    common.headerText = c.header;
    common.deviceTypeCode = QString::fromLatin1(c.code);
    DeviceTarget target;
    target.settings.ComPortName = QStringLiteral("/dev/ttyUSB3");
    target.settings.ComBaudRate = QStringLiteral("19200,e,8,1");

    const DeviceRun run =
        RunDevice(common, target, {.link = bench.link, .clock = bench.clock, .stop = &stop}, view);
    EXPECT_EQ(DeviceStateOf(run), c.state) << bench.sent.join(u' ').toStdString();
    EXPECT_FALSE(run.upgraded());
}

void NoFault(devsim::Faults&) {}

INSTANTIATE_TEST_SUITE_P(
    ProgramOpening, DeviceStateOnTheWire,
    ::testing::Values(
        // "B" opens the program phase and erases nothing: refused, the old firmware is whole.
        WireCase{"Kind31OpeningRefused", "31", "QLVXN7    V1.0",
                 [](devsim::Faults& f) { f.badCheck["B"] = 1000; }, 0, DeviceState::InLoader},
        WireCase{"Kind31FirstEraseRefused", "31", "QLVXN7    V1.0",
                 [](devsim::Faults& f) { f.badCheck["E"] = 2; }, 0, DeviceState::InLoaderErased},
        // "B" then "E": the second command of the opening erases the flash.
        WireCase{"Kind36OpeningRefused", "36", "QLVXP7-R1 V1",
                 [](devsim::Faults& f) { f.badCheck["B"] = 1000; }, 0, DeviceState::InLoader},
        WireCase{"Kind36EraseInTheOpeningRefused", "36", "QLVXP7-R1 V1",
                 [](devsim::Faults& f) { f.badCheck["E"] = 1000; }, 0, DeviceState::InLoaderErased},
        // Kind "10" has no erase command: its first write is where the flash changes.
        WireCase{"Kind10OpeningRefused", "10", "QL310GA-G5 V1",
                 [](devsim::Faults& f) { f.badCheck["Zx"] = 1000; }, 0, DeviceState::InLoader},
        WireCase{"Kind10FirstWriteUnanswered", "10", "QL310GA-G5 V1",
                 [](devsim::Faults& f) { f.dropWrite[0] = 10; }, 0, DeviceState::InLoaderErased}));

INSTANTIATE_TEST_SUITE_P(
    Connect, DeviceStateOnTheWire,
    ::testing::Values(
        WireCase{"NothingAnswers", "31", "QLVXN7    V1.0",
                 [](devsim::Faults& f) { f.silent = true; }, 0, DeviceState::Unreached},
        // Every poll answered with wrong check digits: something listens, maybe a loader.
        WireCase{"PollsAnsweredWithBadCheckDigits", "31", "QLVXN7    V1.0",
                 [](devsim::Faults& f) { f.badCheck["poll"] = 1000; }, 0, DeviceState::InLoader},
        // Stopped once the entry was answered, before the loader identified itself.
        WireCase{"StopAfterTheEntryReply", "31", "QLVXN7    V1.0", NoFault, 2,
                 DeviceState::InLoader}));

TEST(DeviceStateKey, SpellsEachStateAsRecordsDo) {
    EXPECT_STREQ(DeviceStateKey(DeviceState::Unreached), "unreached");
    EXPECT_STREQ(DeviceStateKey(DeviceState::InLoader), "in-loader");
    EXPECT_STREQ(DeviceStateKey(DeviceState::Released), "released");
    EXPECT_STREQ(DeviceStateKey(DeviceState::InLoaderErased), "in-loader-erased");
    EXPECT_STREQ(DeviceStateKey(DeviceState::RunningNew), "running-new");
}

} // namespace
} // namespace uprovia
