// Step 3 when the device may already hold the image: the verify phase's reads come first and
// decide, on the scripted link and the virtual clock against the simulated device's flash.
#include "connect/connect_step.h"
#include "device_run/device_run.h"
#include "device_run/device_state.h"
#include "firmware_file.h"
#include "recording_view.h"
#include "report/step_ends.h"
#include "simulated_bench.h"
#include "station/step_stop.h"
#include "station/text_rows.h"
#include "upgrade/upgrade_step.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

namespace uprovia {
namespace {

using testing::RecordingStore;
using testing::RecordingView;
using testing::SimulatedBench;

// An erase or program command of the kinds used here, after the device ID forms in front.
bool ErasesOrWrites(const QString& request) {
    // The optional device-ID prefix is either four digits or "A" plus two digits. It must be
    // followed by E, P, ze, zp or Zp. Only the start is anchored, so any operands may follow.
    static const QRegularExpression command(QStringLiteral("^(?:\\d{4}|A\\d\\d)?(?:E|P|ze|zp|Zp)"));
    return command.match(request).hasMatch();
}

// The block a read command asks for, or -1 for another command (kind "31": "R" + 4 digits).
int ReadBlock31(const QString& request) {
    // The pattern is anchored at both ends and takes exactly four upper-case hex digits. "R0140"
    // is 0x140 = 320, which is block 5, and "R0100" is block 4.
    static const QRegularExpression read(QStringLiteral("^R([0-9A-F]{4})$"));
    const auto match = read.match(request);
    return match.hasMatch() ? match.captured(1).toInt(nullptr, 16) / 64 : -1;
}

// Each Run replaces the bench, so every call starts against a fresh simulated device and a fresh
// sent list.
struct CompareFixture : ::testing::Test {
    QTemporaryDir dir;
    RecordingView view;
    RecordingStore store;
    QByteArray image;
    std::unique_ptr<SimulatedBench> bench;
    QStringList connectSent; // what the connect sent, before the step

    // A device of `code` whose flash starts as `flash`; the file holds `image`.
    UpgradeResult Run(UpgradeMode mode, const char* code, const char* header, int imageBytes,
                      const std::function<QByteArray(const QByteArray&)>& flashFromImage,
                      const devsim::Faults& faults = {}) {
        // The flash is derived from the image, so one case can make it equal, erased or one byte
        // different.
        image = testing::PatternImage(imageBytes);
        devsim::DeviceOptions options;
        options.kind = QString::fromLatin1(code);
        options.flashImage = flashFromImage(image);
        options.faults = faults;
        bench = std::make_unique<SimulatedBench>(options);
        const QString path = dir.filePath(QStringLiteral("fw.QLB"));
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_TRUE(testing::WriteFirmwareFile(path, header, image));
        StepInputs inputs;
        inputs.filePath = path;
        inputs.headerText = header;
        inputs.deviceTypeCode = QString::fromLatin1(code);
        // The connect step runs on the same link and clock, and the upgrade step then carries on
        // over that open link.
        const ConnectResult connected =
            RunConnectStep(inputs, bench->link, bench->clock, view, store);
        EXPECT_EQ(connected.outcome, ConnectOutcome::Connected);
        // Without an image, the default result makes the caller's expectations fail instead of
        // dereferencing an empty optional.
        if (!connected.image) {
            return {};
        }
        // The connect's traffic is kept and then cleared, so later checks of sent and view calls
        // see only the upgrade step.
        connectSent = bench->sent;
        view.calls.clear();
        bench->sent.clear();
        // &*connected.image passes the address of the image held in the optional.
        return RunUpgradeStep(inputs, &*connected.image, bench->link, bench->clock, view, nullptr,
                              nullptr, mode);
    }

    // Only the image's length of flash is compared, and bytes beyond it are ignored.
    QByteArray flash() const { return bench->device.flash().bytes().left(image.size()); }
    // Counts the erase and program commands sent since Run cleared the list.
    int erasesOrWrites() const {
        return static_cast<int>(
            std::count_if(bench->sent.cbegin(), bench->sent.cend(), ErasesOrWrites));
    }
};

QByteArray Same(const QByteArray& image) {
    return image;
}
// Gives the device an empty flashImage.
QByteArray Erased(const QByteArray&) {
    return {};
}
// The image with one byte changed in the given block of 64 bytes.
std::function<QByteArray(const QByteArray&)> DiffersAt(int block) {
    // Flips the low bit of byte 9 in the block: for block 5 that is byte 329, address 0x149,
    // inside the block that starts at 0x140.
    return [block](const QByteArray& image) {
        QByteArray flash = image;
        flash[block * 64 + 9] = static_cast<char>(flash[block * 64 + 9] ^ 0x01);
        return flash;
    };
}

// Every phase-table row that reads back differently: the device holding the image is found
// identical, sent nothing that erases or writes, and started again.
struct KindCase {
    const char* name;
    const char* code;
    const char* header;
    int imageBytes;
    // The request expected exactly twice in the upgrade step's traffic.
    const char* runCommand;
};

void PrintTo(const KindCase& c, std::ostream* out) {
    *out << c.name;
}

class CompareKinds : public CompareFixture, public ::testing::WithParamInterface<KindCase> {};

TEST_P(CompareKinds, DeviceHoldingTheImageIsOnlyStartedAgain) {
    const KindCase& c = GetParam();
    // Both modes must act the same when the flash already equals the image.
    for (const UpgradeMode mode : {UpgradeMode::CompareOnly, UpgradeMode::WriteUnlessSame}) {
        const UpgradeResult result = Run(mode, c.code, c.header, c.imageBytes, Same);
        EXPECT_EQ(result.outcome, UpgradeOutcome::Identical) << result.detail.toStdString();
        EXPECT_EQ(erasesOrWrites(), 0) << bench->sent.join(u' ').left(300).toStdString();
        EXPECT_EQ(bench->sent.count(QLatin1String(c.runCommand)), 2);
        EXPECT_TRUE(bench->device.started());
        EXPECT_EQ(flash(), image);
        EXPECT_EQ(result.blocksSent, 0);
        EXPECT_FALSE(result.erasingBegan);
        // The last status row must be 21, and the run must end yellow, no longer busy, with the
        // 1000/300 tone.
        EXPECT_EQ(view.only(QStringLiteral("status")).last(), QStringLiteral("status 21"));
        EXPECT_EQ(view.calls.mid(view.calls.size() - 3),
                  QStringList({"yellow", "busy 0", "tone 1000 300"}));
        EXPECT_FALSE(view.calls.contains(QStringLiteral("status 22")));
        // The step closes the link before it returns.
        EXPECT_FALSE(bench->link.isOpen());
    }
}

// The partial case is 64*9+5 = 581 bytes, so the tenth block holds only 5 bytes. The kind "80"
// case is 64*830 = 53120 bytes long.
INSTANTIATE_TEST_SUITE_P(
    PhaseTable, CompareKinds,
    ::testing::Values(KindCase{"sector_erase_kind31", "31", "QLVXN7    V1", 64 * 40, "X"},
                      KindCase{"last_block_partial_kind31", "31", "QLVXN7    V1", 64 * 9 + 5, "X"},
                      KindCase{"short_address_kind75", "75", "QLLINK    V1", 256 * 6, "A01zx"},
                      KindCase{"reads_past_796_to_815_kind80", "80", "QLVX468-3D V1", 64 * 830,
                               "X"},
                      KindCase{"crc_frames_kind10", "10", "QL310GA-G5 V1", 512 * 3, "0001Zr7E81"},
                      KindCase{"etx_frames_kind13", "13", "QL300GA2   V1", 256 * 4, "0001X"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CompareFixture, VerifyOfADifferingDeviceStopsAtThatBlockWritesNothingAndReleasesIt) {
    // A 24-block image whose flash differs only in block 5.
    const UpgradeResult result =
        Run(UpgradeMode::CompareOnly, "31", "QLVXN7    V1", 64 * 24, DiffersAt(5));
    EXPECT_EQ(result.outcome, UpgradeOutcome::VerifyFailed);
    EXPECT_EQ(result.firstDifferingBlock, 5);
    // Address 0x0140 is 5*64, the first byte of block 5.
    EXPECT_TRUE(result.detail.startsWith(QStringLiteral("block 5 at 0x0140: reads back different")))
        << result.detail.toStdString();
    EXPECT_TRUE(result.detail.contains(QStringLiteral("first block that differs")));
    QList<int> read;
    for (const QString& request : bench->sent) {
        if (ReadBlock31(request) >= 0) {
            read << ReadBlock31(request);
        }
    }
    // Reads go block by block and stop at the first difference, so blocks 6 to 23 are never read.
    EXPECT_EQ(read, QList<int>({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(erasesOrWrites(), 0);
    // The device is still released: the last two requests are the run command "X" twice.
    EXPECT_EQ(bench->sent.mid(bench->sent.size() - 2), QStringList({"X", "X"}));
    // The differing byte is still in flash, because nothing was written.
    EXPECT_EQ(flash(), DiffersAt(5)(image));
    EXPECT_EQ(view.calls.mid(view.calls.size() - 4),
              QStringList({"status 20", "red", "busy 0", "tone 300 300"}));
    EXPECT_EQ(EndExit(result.outcome), ExitCode::Verify);
}

TEST_F(CompareFixture, VerifyWhoseReadGoesUnansweredFailsAndStillReleases) {
    devsim::Faults faults;
    // With dropRead[2] set to 5, the result must show 5 verify retries and no differing block.
    faults.dropRead[2] = 5;
    const UpgradeResult result =
        Run(UpgradeMode::CompareOnly, "31", "QLVXN7    V1", 64 * 8, Same, faults);
    EXPECT_EQ(result.outcome, UpgradeOutcome::VerifyFailed);
    EXPECT_FALSE(result.firstDifferingBlock.has_value());
    EXPECT_TRUE(result.detail.contains(QStringLiteral("nothing was written")));
    EXPECT_EQ(result.verifyRetries, 5);
    EXPECT_EQ(erasesOrWrites(), 0);
    // "X" is still sent twice after the unanswered read, so the device is released.
    EXPECT_EQ(bench->sent.count(QStringLiteral("X")), 2);
}

// A differing device is upgraded on the same link: no second loader entry, and the reads it
// paid for end at its first differing block.
TEST_F(CompareFixture, UpgradeUnlessSameWritesADifferingDeviceAfterReadsUpToTheDifference) {
    struct Case {
        const char* name;
        std::function<QByteArray(const QByteArray&)> flash;
        int readsBeforeWriting;
    };
    // Erased flash differs from block 0, so there is one read. DiffersAt(3) reads blocks 0 to 3,
    // so there are four reads. The first differing block is one less than the read count.
    const Case cases[] = {{"erased", Erased, 1}, {"differs_at_3", DiffersAt(3), 4}};
    for (const Case& c : cases) {
        const UpgradeResult result =
            Run(UpgradeMode::WriteUnlessSame, "31", "QLVXN7    V1", 64 * 24, c.flash);
        EXPECT_EQ(result.outcome, UpgradeOutcome::Upgraded) << c.name;
        EXPECT_EQ(flash(), image) << c.name;
        EXPECT_TRUE(bench->device.started()) << c.name;
        const auto firstWrite =
            std::find_if(bench->sent.cbegin(), bench->sent.cend(), ErasesOrWrites);
        ASSERT_NE(firstWrite, bench->sent.cend()) << c.name;
        // Only reads sent before the first erase or program command are counted.
        const int readsBefore =
            static_cast<int>(std::count_if(bench->sent.cbegin(), firstWrite,
                                           [](const QString& r) { return ReadBlock31(r) >= 0; }));
        EXPECT_EQ(readsBefore, c.readsBeforeWriting) << c.name;
        EXPECT_EQ(result.firstDifferingBlock, c.readsBeforeWriting - 1) << c.name;
        // Nothing the connect sends to bring up the loader comes again.
        for (const QString& request : bench->sent) {
            EXPECT_FALSE(request == QStringLiteral("A") || request.endsWith(QStringLiteral("Zx")))
                << c.name << ": " << request.toStdString();
        }
        EXPECT_EQ(bench->sent.count(QStringLiteral("X")), 2) << c.name;
        EXPECT_TRUE(view.calls.contains(QStringLiteral("status 23"))) << c.name;
    }
}

TEST_F(CompareFixture, UpgradeUnlessSameWritesADeviceWhoseReadGoesUnanswered) {
    devsim::Faults faults;
    // Here the unanswered read does not fail the step, which goes on to write the image.
    faults.dropRead[1] = 5;
    const UpgradeResult result =
        Run(UpgradeMode::WriteUnlessSame, "31", "QLVXN7    V1", 64 * 8, Same, faults);
    EXPECT_EQ(result.outcome, UpgradeOutcome::Upgraded) << result.detail.toStdString();
    EXPECT_GT(erasesOrWrites(), 0);
}

// The stop arrives partway through the compare-only reads, before any run command.
TEST_F(CompareFixture, StopDuringTheComparisonLeavesTheDeviceInItsLoader) {
    StepStop stop;
    image = testing::PatternImage(64 * 16);
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    options.flashImage = image;
    bench = std::make_unique<SimulatedBench>(options);
    const QString path = dir.filePath(QStringLiteral("fw.QLB"));
    ASSERT_TRUE(testing::WriteFirmwareFile(path, "QLVXN7    V1", image));
    StepInputs inputs;
    inputs.filePath = path;
    inputs.headerText = "QLVXN7    V1";
    inputs.deviceTypeCode = QStringLiteral("31");
    const ConnectResult connected = RunConnectStep(inputs, bench->link, bench->clock, view, store);
    ASSERT_TRUE(connected.image);
    bench->sent.clear();
    // The stop is requested as the device hears "R0100", the read of block 4. The result must be
    // Interrupted, with no "X" sent and the device not started.
    bench->heard = [&](const QString& text) {
        if (text == QStringLiteral("R0100")) {
            stop.request();
        }
    };
    const UpgradeResult result =
        RunUpgradeStep(inputs, &*connected.image, bench->link, bench->clock, view, &stop, nullptr,
                       UpgradeMode::CompareOnly);
    EXPECT_EQ(result.outcome, UpgradeOutcome::Interrupted);
    EXPECT_EQ(bench->sent.count(QStringLiteral("X")), 0);
    EXPECT_FALSE(bench->device.started());
}

// What the record, the summary and the exit code read from a device's end.
TEST(CompareEnds, IdenticalIsOkOnTheVerifyRowAndTheDeviceRunsItsFirmware) {
    // A device found identical counts as verified and exits Ok.
    EXPECT_EQ(EndRow(UpgradeOutcome::Identical), TextRow::VerifyOk);
    EXPECT_EQ(EndExit(UpgradeOutcome::Identical), ExitCode::Ok);

    struct Case {
        const char* name;
        UpgradeOutcome outcome;
        bool heldImage;
        std::optional<bool> runAnswered;
        DeviceState state;
    };
    const Case cases[] = {
        {"identical", UpgradeOutcome::Identical, true, true, DeviceState::RunningNew},
        {"differs_released", UpgradeOutcome::VerifyFailed, false, false, DeviceState::Released},
        {"stopped_before_run", UpgradeOutcome::Interrupted, false, std::nullopt,
         DeviceState::InLoader},
    };
    for (const Case& c : cases) {
        // The DeviceRun is built by hand as a connected compare-only run, so DeviceStateOf and
        // succeeded are checked without a device.
        DeviceRun run;
        run.ran = true;
        run.connect.outcome = ConnectOutcome::Connected;
        run.connect.loaderAnswered = true;
        run.upgrade = UpgradeResult{};
        run.upgrade->mode = UpgradeMode::CompareOnly;
        run.upgrade->outcome = c.outcome;
        run.upgrade->heldImage = c.heldImage;
        // Read-back counts as complete exactly when the device held the image.
        run.upgrade->readBackComplete = c.heldImage;
        run.upgrade->runAnswered = c.runAnswered;
        EXPECT_EQ(DeviceStateOf(run), c.state) << c.name;
        // Of these three outcomes, only Identical is a success.
        EXPECT_EQ(run.succeeded(), c.outcome == UpgradeOutcome::Identical) << c.name;
        // In all three cases the compare-only step is named "verify".
        EXPECT_EQ(StepName(*run.upgrade), QStringLiteral("verify")) << c.name;
    }
}

} // namespace
} // namespace uprovia
