// The several-devices window's Stop asks first. Its default, the finishing stop, starts no
// further device and lets every device whose erasing began finish, so no row is left erased;
// "Stop now" (at once, or after a finishing stop) leaves the devices in the middle of their
// programming erased, and says how many. "Lines at once" keeps the lines not yet started back,
// which is what lets a failure threshold act; without it the window says the threshold cannot.
#include "fleet_window_fixture.h"

#include "device_run/device_state.h"
#include "fleet/device_progress.h"
#include "station/text_rows.h"
#include "window/fleet_cells.h"

#include <QLineEdit>
#include <QMessageBox>

#include <algorithm>

namespace {

namespace devsim = uprovia::devsim;
namespace TextRow = uprovia::TextRow;

// The devices table's columns, as the window lays them out.
enum Column {
    kTarget = fleet_cells::kDeviceTarget,
    kId = fleet_cells::kDeviceId,
    kModel = fleet_cells::kDeviceModel,
    kState = fleet_cells::kDeviceState,
    kResult = fleet_cells::kDeviceResult,
    kRetries = fleet_cells::kDeviceRetries,
    kSeconds = fleet_cells::kDeviceSeconds,
    kDetail = fleet_cells::kDeviceDetail
};

devsim::DeviceOptions Kind(const char* kind) {
    devsim::DeviceOptions options;
    options.kind = QString::fromLatin1(kind);
    return options;
}

class FleetStopTest : public FleetWindowTest {
protected:
    // Starts a run of the devices and waits until the first `programming` of them program.
    void startAndWaitForProgramming(const std::vector<devsim::DevsimServer*>& sims,
                                    std::size_t programming) {
        std::vector<uprovia::TargetRow> rows;
        for (devsim::DevsimServer* sim : sims) {
            rows.push_back(portRow(sim->slavePath(), "1"));
        }
        fleet().setTargetRows(rows);
        tonesBefore_ = tones_.size();
        child<QPushButton>("btnStart")->click();
        ASSERT_TRUE(fleet().running());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto& progress = fleet().progress();
                return std::count_if(progress.cbegin(), progress.cend(), [](const auto& device) {
                           return device.phase == uprovia::DevicePhase::Programming &&
                                  device.position >= 2;
                       }) == static_cast<std::ptrdiff_t>(programming);
            },
            60000));
    }

    // Clicks Stop and answers the box it opens with the button named `answer`.
    void stopAnswering(const char* box, const char* answer) {
        child<QPushButton>("btnStop")->click();
        auto* asked = fleet().findChild<QMessageBox*>(QString::fromLatin1(box));
        ASSERT_NE(asked, nullptr) << box;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(asked));
        auto* button = asked->findChild<QPushButton*>(QString::fromLatin1(answer));
        ASSERT_NE(button, nullptr) << answer;
        button->click();
    }

    QStringList deviceStates() const {
        QStringList states;
        for (const QJsonObject& line : records()) {
            states << line.value(QStringLiteral("device_state")).toString();
        }
        return states;
    }

    std::size_t tonesBefore_ = 0;
};

// The box's default is the finishing stop, in the window's language; Cancel leaves the run be.
TEST_F(FleetStopTest, StopAsksFirstWithTheFinishingStopAsDefault) {
    open();
    fleet().setLanguage(uprovia::kTraditional);
    fleet_language_ = uprovia::kTraditional;
    selectFirmware("QLVXN7    V1", 64 * 40);
    devsim::DevsimServer& sim = startDevice(Kind("31"));
    startAndWaitForProgramming({&sim}, 1);

    child<QPushButton>("btnStop")->click();
    auto* box = fleet().findChild<QMessageBox*>(QStringLiteral("stopBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), text(uprovia::kRowFleetStopAsk));
    auto* finish = box->findChild<QPushButton*>(QStringLiteral("btnFinishAndStop"));
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(box->defaultButton(), finish);
    EXPECT_EQ(finish->text(), text(uprovia::kRowFleetFinishAndStop));
    box->button(QMessageBox::Cancel)->click();
    EXPECT_FALSE(fleet().findChild<QMessageBox*>(QStringLiteral("stopBox")));
    EXPECT_TRUE(fleet().running());

    ASSERT_TRUE(waitForEnd(tonesBefore_));
    EXPECT_EQ(cell(0, kResult), text(TextRow::UpgradeOk)) << "Cancel stopped nothing";
}

// Three lines, two at once: Stop while the first two program, and its default lets them
// finish; the third never starts. No row is left erased.
TEST_F(FleetStopTest, TheFinishingStopLeavesNoDeviceErased) {
    open();
    selectFirmware("QLVXN7    V1", 64 * 40);
    devsim::DevsimServer& first = startDevice(Kind("31"));
    devsim::DevsimServer& second = startDevice(Kind("31"));
    devsim::DevsimServer& third = startDevice(Kind("31"));
    child<QLineEdit>("edFleetLinesAtOnce")->setText(QStringLiteral("2"));
    startAndWaitForProgramming({&first, &second, &third}, 2);

    stopAnswering("stopBox", "btnFinishAndStop");
    auto* note = child<QLabel>("lblFleetNote");
    ASSERT_TRUE(QTest::qWaitFor([&] { return note->isVisibleTo(&fleet()); }, 5000));
    EXPECT_TRUE(note->text().startsWith(
        text(uprovia::kRowFleetStoppingAbout).arg(2).section(QLatin1Char(','), 0, 0)))
        << note->text().toStdString();
    EXPECT_EQ(child<QPushButton>("btnStop")->text(), text(uprovia::kRowFleetStopNow));
    ASSERT_TRUE(waitForEnd(tonesBefore_));

    EXPECT_EQ(cell(0, kResult), text(TextRow::UpgradeOk));
    EXPECT_EQ(cell(1, kResult), text(TextRow::UpgradeOk));
    EXPECT_EQ(cell(2, kResult), text(uprovia::kRowResultInterrupted));
    EXPECT_EQ(first.flash().left(image_.size()), image_);
    EXPECT_EQ(second.flash().left(image_.size()), image_);
    EXPECT_TRUE(third.frames().isEmpty()) << "a device not started is not touched";
    EXPECT_FALSE(deviceStates().contains(QStringLiteral("in-loader-erased")))
        << deviceStates().join(u',').toStdString();
    for (int row = 0; row < 3; ++row) {
        EXPECT_FALSE(
            cell(row, kDetail)
                .startsWith(text(uprovia::kRowDeviceInLoaderErased).arg(QString()).trimmed()))
            << row;
    }
}

// "Stop now", from the first box or after a finishing stop: the devices programming stay
// erased, and the note says how many first.
class FleetStopNow : public FleetStopTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FleetStopNow, LeavesTheDevicesProgrammingErasedAndSaysHowMany) {
    const bool afterFinishing = GetParam();
    open();
    selectFirmware("QLVXN7    V1", 64 * 200);
    devsim::DevsimServer& first = startDevice(Kind("31"));
    devsim::DevsimServer& second = startDevice(Kind("31"));
    startAndWaitForProgramming({&first, &second}, 2);

    if (afterFinishing) {
        stopAnswering("stopBox", "btnFinishAndStop");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return child<QPushButton>("btnStop")->text() == text(uprovia::kRowFleetStopNow);
            },
            5000));
        stopAnswering("stopNowBox", "btnStopNow");
    } else {
        stopAnswering("stopBox", "btnStopNow");
    }
    auto* note = child<QLabel>("lblFleetNote");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return note->text() == text(uprovia::kRowFleetStoppedNow).arg(2); }, 5000))
        << note->text().toStdString();
    ASSERT_TRUE(waitForEnd(tonesBefore_));

    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(cell(row, kResult), text(uprovia::kRowResultInterrupted)) << row;
    }
    EXPECT_EQ(deviceStates(), QStringList({QStringLiteral("in-loader-erased"),
                                           QStringLiteral("in-loader-erased")}));
    for (devsim::DevsimServer* sim : {&first, &second}) {
        EXPECT_TRUE(sim->inLoader());
        EXPECT_FALSE(sim->started());
    }
}

INSTANTIATE_TEST_SUITE_P(Window, FleetStopNow, ::testing::Bool(), [](const auto& testCase) {
    return testCase.param ? std::string("AfterTheFinishingStop") : std::string("FromTheFirstBox");
});

// With no failure allowed, every line at once leaves the threshold nothing to stop: the window
// says so with the lines at once it proposes. With one line at once the first failure keeps
// the others back, untouched; the field is remembered with the other rollout fields.
TEST_F(FleetStopTest, LinesAtOnceLetTheThresholdAct) {
    open();
    selectFirmware("QLVXN7    V1", 64 * 2);
    const QString missing = dir_.filePath(QStringLiteral("ttyMissing"));
    devsim::DevsimServer& second = startDevice(Kind("31"));
    devsim::DevsimServer& third = startDevice(Kind("31"));
    fleet().setTargetRows(
        {portRow(missing, "1"), portRow(second.slavePath(), "1"), portRow(third.slavePath(), "1")});
    child<QLineEdit>("edFleetMaxFailed")->setText(QStringLiteral("0"));

    const std::size_t tones = tones_.size();
    child<QPushButton>("btnStart")->click();
    ASSERT_TRUE(fleet().running());
    EXPECT_EQ(child<QLabel>("lblFleetNote")->text(),
              text(uprovia::kRowFleetBrakeWarning).arg(3).arg(0).arg(1));
    ASSERT_TRUE(waitForEnd(tones));

    child<QLineEdit>("edFleetLinesAtOnce")->setText(QStringLiteral("1"));
    const qsizetype secondHeard = second.frames().size();
    const qsizetype thirdHeard = third.frames().size();
    const std::size_t again = tones_.size();
    child<QPushButton>("btnStart")->click();
    ASSERT_TRUE(fleet().running());
    EXPECT_FALSE(child<QLabel>("lblFleetNote")->isVisibleTo(&fleet()))
        << child<QLabel>("lblFleetNote")->text().toStdString();
    ASSERT_TRUE(waitForEnd(again));
    for (const int row : {1, 2}) {
        EXPECT_EQ(cell(row, kResult), text(uprovia::kRowResultNotRun)) << row;
    }
    EXPECT_EQ(second.frames().size(), secondHeard) << "kept back, untouched";
    EXPECT_EQ(third.frames().size(), thirdHeard);

    windows_.reset();
    windows_ = std::make_unique<StationWindows>(*settings_, TfrmModule::Options{}, &report_);
    EXPECT_EQ(fleet().rolloutFields().linesAtOnce, QStringLiteral("1"));
}

} // namespace
