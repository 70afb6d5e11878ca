// The upgrade run against the simulated device's protocol and flash, on a scripted link and a
// virtual clock: whole images of every phase-table row in microseconds.
#include "connect/connect_step.h"
#include "firmware_file.h"
#include "recording_view.h"
#include "simulated_bench.h"
#include "upgrade/upgrade_step.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace uprovia {
namespace {

using testing::RecordingStore;
using testing::RecordingView;
using testing::ScriptedLink;
using testing::SimulatedBench;

struct UpgradeFixture : ::testing::Test {
    QTemporaryDir dir;
    RecordingView view;
    RecordingStore store;
    QByteArray image;

    // Replaces the fixture's image with a pattern of imageBytes bytes and writes it under the
    // model header as fw.QLB in the temporary directory; later tests compare flash against this
    // same member. A failed write is only a non-fatal expectation, so the path is returned either
    // way.
    QString WriteFile(const QByteArray& model, int imageBytes) {
        image = testing::PatternImage(imageBytes);
        const QString path = dir.filePath(QStringLiteral("fw.QLB"));
        EXPECT_TRUE(testing::WriteFirmwareFile(path, model, image));
        return path;
    }

    // Every test talks to device ID 1, so the simulated bench needs no ID of its own here.
    StepInputs Inputs(const QString& path, const QByteArray& header, const char* code) const {
        StepInputs inputs;
        inputs.filePath = path;
        inputs.headerText = header;
        inputs.deviceTypeCode = QString::fromLatin1(code);
        inputs.deviceId = 1;
        return inputs;
    }

    // Connects, then upgrades; returns the upgrade's outcome.
    UpgradeOutcome ConnectAndUpgrade(SimulatedBench& bench, const StepInputs& inputs) {
        // A failed connect returns Refused without touching the upgrade step, so the expectations
        // above report the cause instead of the dereference below failing.
        const ConnectResult connected =
            RunConnectStep(inputs, bench.link, bench.clock, view, store);
        EXPECT_EQ(connected.outcome, ConnectOutcome::Connected);
        EXPECT_TRUE(connected.image.has_value());
        if (!connected.image) {
            return UpgradeOutcome::Refused;
        }
        // Clearing both records drops the connect step's traffic, so tests read view.calls and
        // bench.sent as the upgrade step's alone; for example, sent[0] == "B" in the kind 36 test
        // depends on this.
        view.calls.clear();
        bench.sent.clear();
        return RunUpgradeStep(inputs, &*connected.image, bench.link, bench.clock, view).outcome;
    }
};

// One phase-table row: the device type code, the header text written into the file, the image size
// in bytes, and the block range the device is expected to leave erased.
struct RowCase {
    const char* name;
    const char* code;
    const char* header;
    int imageBytes;
    int skipFrom, skipTo; // blocks not programmed; -1: none
};

// Lets gtest print a row by its name alone in failure messages.
void PrintTo(const RowCase& c, std::ostream* out) {
    *out << c.name;
}

class UpgradeRows : public UpgradeFixture, public ::testing::WithParamInterface<RowCase> {};

TEST_P(UpgradeRows, FlashHoldsTheImageAndTheDeviceRuns) {
    const RowCase& c = GetParam();
    devsim::DeviceOptions options;
    options.kind = QString::fromLatin1(c.code);
    SimulatedBench bench(options);
    const QString path = WriteFile(c.header, c.imageBytes);
    EXPECT_EQ(ConnectAndUpgrade(bench, Inputs(path, c.header, c.code)), UpgradeOutcome::Upgraded);
    EXPECT_TRUE(bench.device.started());
    EXPECT_EQ(view.calls.last(), QStringLiteral("tone 1000 300"));
    EXPECT_TRUE(view.calls.contains(QStringLiteral("status 23")));

    const QByteArray flash = bench.device.flash().bytes();
    // Any positive image size uses the simulated kind's own block size, so the loop below walks
    // the same blocks the device programs.
    const auto blockSize =
        static_cast<qsizetype>(c.imageBytes) > 0 ? bench.device.kind().blockSize : 64;
    // The last block may be short: with 64-byte blocks, 64 * 40 + 7 bytes make 41 blocks and the
    // last compares only 7 bytes. A skipped block must read as erased 0xFF bytes, trimmed to what
    // remains of the image; every other block must match the image's bytes at the same offset.
    for (qsizetype at = 0; at < image.size(); at += blockSize) {
        const int block = static_cast<int>(at / blockSize);
        const QByteArray want = (block >= c.skipFrom && block <= c.skipTo && c.skipFrom >= 0)
                                    ? QByteArray(blockSize, '\xFF').left(image.size() - at)
                                    : image.mid(at, blockSize);
        // Flash is compared only over want's length, and the first mismatching block stops the
        // test with its number.
        ASSERT_EQ(flash.mid(at, want.size()), want) << "block " << block;
    }
}

// Each row runs as its own test, named by the row's name, which therefore has to stay a valid
// gtest name of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    PhaseTable, UpgradeRows,
    ::testing::Values(RowCase{"erase_all_first_kind36", "36", "QLVXP7-R1 V1", 64 * 40 + 7, -1, -1},
                      RowCase{"sector_erase_kind31", "31", "QLVXN7    V1", 64 * 513, -1, -1},
                      RowCase{"short_address_kind75", "75", "QLLINK    V1", 256 * 20 + 3, -1, -1},
                      RowCase{"skips_924_to_947_kind50", "50", "QLVXG7    V1", 64 * 956, 924, 947},
                      RowCase{"five_digit_addresses_kind80", "80", "QLVX468-3D V1", 64 * 1436, -1,
                              -1},
                      RowCase{"1k_sectors_kind82", "82", "QLVX468-3F V1", 64 * 40, -1, -1},
                      RowCase{"crc_frames_kind10", "10", "QL310GA-G5 V1", 512 * 5 + 1, -1, -1},
                      RowCase{"etx_frames_kind13", "13", "QL300GA2   V1", 256 * 9, -1, -1}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct UpgradeFaults : UpgradeFixture {
    // Kind "31" (sector erase every eighth block) with the given faults.
    UpgradeOutcome Run(const devsim::Faults& faults, int blocks = 24, const char* code = "31",
                       const char* header = "QLVXN7    V1") {
        devsim::DeviceOptions options;
        options.kind = QString::fromLatin1(code);
        options.faults = faults;
        // Each Run builds a new bench, so a test that calls Run twice, as in the loop below, gets
        // a fresh device, link and flash, while the last one stays readable after Run returns.
        bench = std::make_unique<SimulatedBench>(options);
        const QString path = WriteFile(header, 64 * blocks);
        return ConnectAndUpgrade(*bench, Inputs(path, header, code));
    }
    std::unique_ptr<SimulatedBench> bench;
};

TEST_F(UpgradeFaults, EraseThatFailsOnceIsCountedAndTheRunGoesOn) {
    devsim::Faults faults;
    // The erase at address 0x0200 goes unanswered once; the erase counter is shown as 0 and then 1
    // and the upgrade still succeeds.
    faults.dropErase[0x0200] = 1;
    EXPECT_EQ(Run(faults), UpgradeOutcome::Upgraded);
    EXPECT_EQ(view.only(QStringLiteral("counter erase")),
              QStringList({"counter erase 0", "counter erase 1"}));
}

TEST_F(UpgradeFaults, EraseThatFailsTwiceEndsWithProgramError) {
    devsim::Faults faults;
    // Two unanswered erases at the same address end the run: the device is never told to run and
    // the link is left closed.
    faults.dropErase[0x0200] = 2;
    EXPECT_EQ(Run(faults), UpgradeOutcome::ProgramFailed);
    EXPECT_EQ(view.only(QStringLiteral("counter erase")).last(), QStringLiteral("counter erase 2"));
    EXPECT_FALSE(bench->device.started());
    EXPECT_FALSE(bench->link.isOpen());
}

TEST_F(UpgradeFaults, BlockThatSucceedsAtItsFifthAttemptAddsFour) {
    devsim::Faults faults;
    // Block 5 goes unanswered four times and succeeds on its fifth attempt, so the program counter
    // ends at 4.
    faults.dropWrite[5] = 4;
    EXPECT_EQ(Run(faults), UpgradeOutcome::Upgraded);
    EXPECT_EQ(view.only(QStringLiteral("counter program")).last(),
              QStringLiteral("counter program 4"));
}

TEST_F(UpgradeFaults, BlockThatFailsFiveTimesStopsTheRunAtThatBlock) {
    devsim::Faults faults;
    // With a fifth failure the run stops: progress never shows more than 4 and status 17 is shown.
    faults.dropWrite[5] = 5;
    EXPECT_EQ(Run(faults), UpgradeOutcome::ProgramFailed);
    EXPECT_EQ(view.only(QStringLiteral("progress program")).last(),
              QStringLiteral("progress program 4"));
    EXPECT_TRUE(view.calls.contains(QStringLiteral("status 17")));
}

TEST_F(UpgradeFaults, ReadWithBadCheckDigitsIsRetried) {
    devsim::Faults faults;
    // Only the first reply to "R" carries bad check digits; the retry succeeds and the verify
    // counter ends at 1.
    faults.badCheck["R"] = 1;
    EXPECT_EQ(Run(faults), UpgradeOutcome::Upgraded);
    EXPECT_EQ(view.only(QStringLiteral("counter verify")).last(),
              QStringLiteral("counter verify 1"));
}

TEST_F(UpgradeFaults, MismatchOrLowerCaseDigitsFailTheVerifyAndNothingIsStarted) {
    // Two rounds, one corrupting block 3's flash and one answering reads in lower-case hex; each
    // round must end in VerifyFailed, never send the run command "X", and finish with the same
    // four view calls.
    for (const bool lowercase : {false, true}) {
        devsim::Faults faults;
        if (lowercase) {
            faults.lowercaseRead = true;
        } else {
            faults.corrupt = {3};
        }
        view.calls.clear();
        EXPECT_EQ(Run(faults), UpgradeOutcome::VerifyFailed) << lowercase;
        EXPECT_FALSE(bench->device.started());
        EXPECT_FALSE(bench->sent.contains(QStringLiteral("X")));
        EXPECT_EQ(view.calls.mid(view.calls.size() - 4),
                  QStringList({"status 20", "red", "busy 0", "tone 300 300"}));
    }
}

TEST_F(UpgradeFaults, UnansweredRunCommandStillEndsUpgradeOk) {
    devsim::Faults faults;
    faults.badCheck["run"] = 2; // both answers to "X" are spoilt
    // With two blocks the run is short; both "X" commands are sent, and the upgrade still counts
    // as successful with the yellow light.
    EXPECT_EQ(Run(faults, 2), UpgradeOutcome::Upgraded);
    EXPECT_EQ(bench->sent.filter(QStringLiteral("X")).size(), 2);
    EXPECT_EQ(view.calls.mid(view.calls.size() - 4),
              QStringList({"status 23", "yellow", "busy 0", "tone 1000 300"}));
}

TEST_F(UpgradeFaults, KindTenWaitsSevenSecondsAfterItsRunCommands) {
    EXPECT_EQ(Run({}, 2, "10", "QL310GA-G5 V1"), UpgradeOutcome::Upgraded);
    std::int64_t lastWrite = 0;
    std::int64_t close = 0;
    QString line;
    // Keeps the time of the last write, the time of the close and the line settings of the last
    // open.
    for (const auto& event : bench->link.events()) {
        if (event.type == ScriptedLink::Event::Type::Write) {
            lastWrite = event.atMs;
        } else if (event.type == ScriptedLink::Event::Type::Close) {
            close = event.atMs;
        } else if (event.type == ScriptedLink::Event::Type::Open) {
            line = event.line;
        }
    }
    EXPECT_EQ(bench->sent.last(), QStringLiteral("0001Zr7E81"));
    // At most one serial time-out besides, once the run command has left the wire.
    const std::int64_t runWire =
        WireTimeMs(*ParseLineSettings(line.toLatin1()), bench->link.writes().back().size());
    // The close must come at least 7000 ms after the last write; the upper bound allows for that
    // frame's wire time plus 301 ms.
    EXPECT_GE(close - lastWrite, 7000);
    EXPECT_LE(close - lastWrite, 7000 + runWire + 301);
}

TEST_F(UpgradeFaults, ImageOfAnotherFileIsRefusedWithoutTouchingTheLink) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    SimulatedBench local(options);
    const QString path = WriteFile("QLVXN7    V1", 640);
    // The image is loaded from fw.QLB, but the inputs name other.QLB, so the step must treat it as
    // another file's image.
    FirmwareImage stale = *LoadFirmwareImage(path, QStringLiteral("31")).image;
    StepInputs inputs = Inputs(dir.filePath(QStringLiteral("other.QLB")), "QLVXN7    V1", "31");
    EXPECT_EQ(RunUpgradeStep(inputs, &stale, local.link, local.clock, view).outcome,
              UpgradeOutcome::Refused);
    EXPECT_EQ(RunUpgradeStep(inputs, nullptr, local.link, local.clock, view).outcome,
              UpgradeOutcome::Refused);
    // Neither refusal may open, write or close the link.
    EXPECT_TRUE(local.link.events().empty());
}

TEST_F(UpgradeFaults, DeviceThatHangsUpMidProgramEndsWithProgramError) {
    devsim::Faults faults;
    // The device hangs up once after block 3; the run ends as a program error and the device is
    // never started.
    faults.hangupAfterBlock = 3;
    EXPECT_EQ(Run(faults), UpgradeOutcome::ProgramFailed);
    EXPECT_FALSE(bench->device.started());
}

TEST_F(UpgradeFaults, RunForcesTheKindsLineAndOpensWithBThenE) {
    EXPECT_EQ(Run({}, 2, "36", "QLVXP7-R1 V1"), UpgradeOutcome::Upgraded);
    QStringList opens;
    for (const auto& event : bench->link.events()) {
        if (event.type == ScriptedLink::Event::Type::Open) {
            opens << event.line;
        }
    }
    // Link events are not cleared after connecting, so only the last open is the upgrade's; it
    // must use the kind's line settings.
    EXPECT_EQ(opens.last(), QStringLiteral("115200,E,8,1"));
    EXPECT_EQ(bench->sent.mid(0, 2), QStringList({"B", "E"})); // "E" once, no sector erases
    // The first two program commands follow right after "E", at 0000 and then 0040.
    EXPECT_TRUE(bench->sent[2].startsWith(QStringLiteral("P0000")));
    EXPECT_TRUE(bench->sent[3].startsWith(QStringLiteral("P0040")));
}

} // namespace
} // namespace uprovia
