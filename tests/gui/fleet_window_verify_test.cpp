// The several-devices window reading the devices' flash back: Verify compares and writes
// nothing (rows say identical, differs at block N, not reached); the skip choice leaves a
// device already holding the file unwritten, is off at first and remembered, and makes a
// second Start of a finished list touch no upgraded device's flash.
#include "fleet_window_fixture.h"

#include "station/text_rows.h"
#include "window/fleet_cells.h"

#include <QCheckBox>
#include <QLabel>

namespace {

namespace devsim = uprovia::devsim;

constexpr int kResultColumn = fleet_cells::kDeviceResult;

// Kind 13: its erase and program commands are "E" and "P" after the device ID text.
bool ErasesOrWrites(const devsim::FrameRecord& frame) {
    return frame.received && (frame.text.startsWith("0001E") || frame.text.startsWith("0001P"));
}

int ErasesOrWrites(const devsim::DevsimServer& sim, qsizetype fromFrame = 0) {
    const QList<devsim::FrameRecord> frames = sim.frames();
    int count = 0;
    for (qsizetype at = fromFrame; at < frames.size(); ++at) {
        count += ErasesOrWrites(frames[at]) ? 1 : 0;
    }
    return count;
}

class FleetVerifyTest : public FleetWindowTest {
protected:
    // A kind-13 file of three 256-byte blocks and three controllers on paced ptys: one holding
    // the file, one whose block 1 differs, one that never answers.
    void SetUp() override {
        open();
        selectFirmware("QL300GA2   V1", 256 * 3);
        devsim::DeviceOptions options;
        options.kind = QStringLiteral("13");
        options.flashImage = image_;
        same_ = &startDevice(options);
        options.flashImage[256 + 7] = static_cast<char>(options.flashImage[256 + 7] ^ 0x40);
        differs_ = &startDevice(options);
        options.faults.silent = true;
        silent_ = &startDevice(options);
        fleet().setTargetRows({portRow(same_->slavePath(), "1"),
                               portRow(differs_->slavePath(), "1"),
                               portRow(silent_->slavePath(), "1")});
    }

    devsim::DevsimServer* same_ = nullptr;
    devsim::DevsimServer* differs_ = nullptr;
    devsim::DevsimServer* silent_ = nullptr;
};

TEST_F(FleetVerifyTest, VerifySaysWhatEachDeviceHoldsAndWritesNothing) {
    ASSERT_TRUE(runUntilEnd("btnVerify"));
    EXPECT_EQ(cell(0, kResultColumn), text(uprovia::kRowResultIdentical));
    EXPECT_EQ(cell(1, kResultColumn), text(uprovia::kRowResultDiffersAt).arg(1));
    EXPECT_EQ(cell(2, kResultColumn), text(uprovia::kRowResultNotReached));
    EXPECT_EQ(child<QLabel>("lblFleetNote")->text(),
              text(uprovia::kRowFleetVerified).arg(1).arg(3));
    for (const devsim::DevsimServer* sim : {same_, differs_}) {
        EXPECT_EQ(ErasesOrWrites(*sim), 0);
        EXPECT_TRUE(sim->started()) << "the run command follows every verify";
    }
    EXPECT_EQ(tones_.back(), uprovia::kToneFailHz);
    const QList<QJsonObject> written = records();
    ASSERT_EQ(written.size(), 3);
    for (const QJsonObject& record : written) {
        EXPECT_EQ(record.value(QStringLiteral("step")).toString() == u"verify",
                  record.value(QStringLiteral("device_state")).toString() != u"unreached");
    }
    // A rerun of the devices not identical verifies them again: still nothing is written.
    const qsizetype before = differs_->frames().size();
    ASSERT_TRUE(runUntilEnd("btnRunFailed"));
    EXPECT_EQ(cell(1, kResultColumn), text(uprovia::kRowResultDiffersAt).arg(1));
    EXPECT_EQ(ErasesOrWrites(*differs_, before), 0);
}

TEST_F(FleetVerifyTest, SkipChoiceLeavesTheIdenticalDeviceAndASecondStartTouchesNoFlash) {
    QCheckBox* skip = child<QCheckBox>("chkSkipIdentical");
    EXPECT_FALSE(skip->isChecked()) << "off by default";
    skip->setChecked(true);
    fleet().setTargetRows({portRow(same_->slavePath(), "1"), portRow(differs_->slavePath(), "1")});

    ASSERT_TRUE(runUntilEnd("btnStart"));
    EXPECT_EQ(cell(0, kResultColumn), text(uprovia::kRowResultIdentical));
    EXPECT_EQ(cell(1, kResultColumn), text(uprovia::TextRow::UpgradeOk));
    EXPECT_EQ(ErasesOrWrites(*same_), 0);
    EXPECT_GT(ErasesOrWrites(*differs_), 0);
    EXPECT_EQ(differs_->flash().left(image_.size()), image_);
    EXPECT_EQ(tones_.back(), uprovia::kToneOkHz);
    EXPECT_TRUE(settings_->LoadRollout().skipIdentical) << "remembered when the run starts";

    const qsizetype sameBefore = same_->frames().size();
    const qsizetype differsBefore = differs_->frames().size();
    ASSERT_TRUE(runUntilEnd("btnStart"));
    EXPECT_EQ(cell(0, kResultColumn), text(uprovia::kRowResultIdentical));
    EXPECT_EQ(cell(1, kResultColumn), text(uprovia::kRowResultIdentical));
    EXPECT_EQ(ErasesOrWrites(*same_, sameBefore), 0);
    EXPECT_EQ(ErasesOrWrites(*differs_, differsBefore), 0);
}

TEST_F(FleetVerifyTest, WithoutTheChoiceEveryDeviceIsWritten) {
    fleet().setTargetRows({portRow(same_->slavePath(), "1")});
    ASSERT_TRUE(runUntilEnd("btnStart"));
    EXPECT_EQ(cell(0, kResultColumn), text(uprovia::TextRow::UpgradeOk));
    EXPECT_GT(ErasesOrWrites(*same_), 0);
    EXPECT_FALSE(settings_->LoadRollout().skipIdentical);
}

} // namespace
