// The operator's whole job through the window's buttons, against the simulated device: pick
// the file, connect, upgrade; then the window must be ready for the next device.
#include "window_fixture.h"

#include "devsim_server.h"
#include "firmware/block_layout.h"
#include "fleet/fleet_target.h"
#include "fleet/line_lock.h"
#include "recovery_case.h"
#include "station/text_rows.h"
#include "station/text_table.h"
#include "window/caption_panel.h"
#include "window/circle_shape.h"

#include <QAction>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>

#include <chrono>

#include <functional>
#include <variant>

namespace {

using uprovia::TextTable;
namespace TextRow = uprovia::TextRow;
namespace devsim = uprovia::devsim;

// One operator run. `code` is the device kind and the block-layout key. `header` is the 16-byte
// firmware header for that kind. `overTcp` switches the port tab to the network. `language` is the
// index the window must report after the optional menu item is triggered.
struct OperatorCase {
    const char* name;
    const char* code;
    const char* header;
    bool overTcp;
    const char* languageItem; // nullptr: the window's first language
    int language;
};

// Lets gtest print the parameter in failure output; only the name is printed.
void PrintTo(const OperatorCase& c, std::ostream* out) {
    *out << c.name;
}

// Runs steps through the window's buttons.
class ButtonSteps : public WindowTest {
protected:
    // Clicks a step's button and lets the window run until the step has ended.
    bool runStep(const char* button) {
        // The hook is set before the click, so a step that ends at once is still seen.
        bool finished = false;
        window_->setStepFinishedHook([&] { finished = true; });
        child<QPushButton>(button)->click();
        static_cast<void>(QTest::qWaitFor([&] { return finished; }, 60000));
        // Clears the hook, so a later step's end does not write to this call's dead local. Returns
        // false when 60 s pass without the step ending.
        window_->setStepFinishedHook({});
        return finished;
    }

    // The operator's status line, compared with TextTable rows in the case's language.
    QString status() { return child<CaptionPanel>("pnMsg")->text(); }
};

class OperatorRun : public ButtonSteps, public ::testing::WithParamInterface<OperatorCase> {
protected:
    // A firmware file of a few blocks and a partial last one, in a pattern the device's
    // flash can be compared against.
    QString patternFile(const OperatorCase& c) {
        // With no layout for the kind, the test fails and an empty path is returned.
        const uprovia::BlockLayout* layout = uprovia::FindBlockLayout(QString::fromLatin1(c.code));
        if (layout == nullptr) {
            ADD_FAILURE() << "no block layout for kind " << c.code;
            return {};
        }
        // Kept in image_ for the later comparison with the device's flash. BlockSize * 3 + 5 gives
        // three full blocks and a 5-byte fourth block. This is why both bars end at a maximum of
        // 4.
        image_ = uprovia::testing::PatternImage(layout->BlockSize * 3 + 5);
        return firmwareFile(c.header, QStringLiteral("fw.QLB"), image_);
    }

    // After a step has ended, the window must accept the next action: enabled, no step running, no
    // override cursor left, the busy timer stopped, and select and connect usable again.
    void expectReadyForInput() {
        EXPECT_TRUE(window_->isEnabled());
        EXPECT_TRUE(window_->acceptsInput());
        EXPECT_FALSE(window_->stepRunning());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(child<QTimer>("tmrBusy")->isActive());
        EXPECT_TRUE(child<QPushButton>("btnSelect")->isEnabled());
        EXPECT_TRUE(child<QPushButton>("btnConnect")->isEnabled());
    }

    QByteArray image_;
};

TEST_P(OperatorRun, SelectsConnectsAndUpgradesThroughTheButtons) {
    const OperatorCase& c = GetParam();
    devsim::DeviceOptions options;
    options.kind = QString::fromLatin1(c.code);
    // Device id 7 matches the sbID value set below.
    options.id = 7;
    devsim::DevsimServer sim(options);
    // startTcp(0) leaves the port choice to the system; sim.port() reads it back for edPort.
    ASSERT_TRUE(c.overTcp ? sim.startTcp(0) : sim.startPty());

    // Over TCP no serial path is given; the address is typed into the network tab later.
    TfrmModule& window = open({c.overTcp ? QString() : sim.slavePath(), {}});
    takeNoteBox();
    // Switching language through its menu action is followed by a second takeNoteBox().
    if (c.languageItem != nullptr) {
        child<QAction>(c.languageItem)->trigger();
        takeNoteBox();
    }
    ASSERT_EQ(window.languageIndex(), c.language);
    child<QScrollBar>("sbID")->setValue(7);

    select(patternFile(c));
    // After the file is picked, the window's type code must equal the case's kind.
    ASSERT_EQ(window.deviceTypeCode(), QString::fromLatin1(c.code));
    if (c.overTcp) {
        child<QTabWidget>("pcPort")->setCurrentWidget(child<QWidget>("tsNet"));
        child<QLineEdit>("edIP")->setText(QStringLiteral("127.0.0.1"));
        child<QLineEdit>("edPort")->setText(QString::number(sim.port()));
    }

    ASSERT_TRUE(runStep("btnConnect"));
    ASSERT_EQ(status(), TextTable(TextRow::ConnectDeviceOk, c.language));
    // A successful connect leaves the simulated device in its loader and fills the device panel.
    EXPECT_TRUE(sim.inLoader());
    EXPECT_FALSE(child<CaptionPanel>("pnDevice")->text().trimmed().isEmpty());
    expectReadyForInput();
    EXPECT_TRUE(child<QPushButton>("btnAuto")->isEnabled());

    ASSERT_TRUE(runStep("btnAuto"));
    EXPECT_EQ(status(), TextTable(TextRow::UpgradeOk, c.language));
    // Only the first image_.size() bytes of flash are compared; flash beyond the image is not
    // checked.
    EXPECT_EQ(sim.flash().left(image_.size()), image_);
    EXPECT_TRUE(sim.started());
    for (const char* bar : {"pbProgram", "pbVerify"}) {
        const auto* progress = child<QProgressBar>(bar);
        // Both bars count blocks. Four blocks were sent and all four were verified.
        EXPECT_EQ(progress->maximum(), 4) << bar;
        EXPECT_EQ(progress->value(), progress->maximum()) << bar;
    }
    // No erase, program or verify errors were counted.
    for (const char* counter : {"pnEErr", "pnPErr", "pnVErr"}) {
        EXPECT_EQ(child<CaptionPanel>(counter)->text(), QStringLiteral("0")) << counter;
    }
    EXPECT_EQ(child<CircleShape>("shComm")->brushColour(), QColor(255, 255, 0));
    expectReadyForInput();
    // The same image may go to the device again without reconnecting.
    EXPECT_TRUE(child<QPushButton>("btnAuto")->isEnabled());
}

// Three kinds, three languages, and both serial and TCP. The second case also covers a header of a
// different length and pattern.
INSTANTIATE_TEST_SUITE_P(
    Window, OperatorRun,
    ::testing::Values(OperatorCase{"SerialInEnglish", "31", "QLVXN7    V1", false, nullptr, 0},
                      OperatorCase{"TcpInSimplifiedChinese", "13", "QL300GA2   V1", true,
                                   "mnuSimplified", 1},
                      OperatorCase{"SerialInTraditionalChinese", "40", "QLVXJ7-CX 1.0", false,
                                   "mnuTraditional", 2}),
    [](const ::testing::TestParamInfo<OperatorCase>& testCase) {
        return std::string(testCase.param.name);
    });

// A run whose first block never gets through. `shape` sets the fault, `bar` is the progress bar to
// check, and `row` is the expected status.
struct FirstBlockCase {
    const char* name;
    std::function<void(devsim::DeviceOptions&)> shape;
    const char* bar; // the bar whose first block fails
    int row;         // the status the step ends with
};

void PrintTo(const FirstBlockCase& c, std::ostream* out) {
    *out << c.name;
}

class FirstBlockFails : public ButtonSteps, public ::testing::WithParamInterface<FirstBlockCase> {};

// Another station programming the device: the window's connect leaves the line alone and says
// who has it; once the other lets go, the same click connects.
TEST_F(ButtonSteps, ConnectLeavesALineAnotherStationHoldsAlone) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    open({sim.slavePath(), {}});
    takeNoteBox();
    select(firmwareFile("QLVXN7    V1"));
    // A target on the same serial path, so BusKey yields the key the window's connect runs into.
    uprovia::FleetTarget line;
    line.settings.ComPortName = sim.slavePath();
    {
        const auto held =
            uprovia::LineLock::take(uprovia::DefaultLockFolder(), uprovia::BusKey(line));
        // take() returns a variant; it holds a LineLock only when the lock was taken.
        ASSERT_TRUE(std::holds_alternative<uprovia::LineLock>(held));
        ASSERT_TRUE(runStep("btnConnect"));
        EXPECT_EQ(status(), TextTable(TextRow::ConnectDeviceError, 0))
            << "as a port that cannot open";
        EXPECT_TRUE(child<CaptionPanel>("pnMsg")->toolTip().contains(
            QStringLiteral("held by another station")))
            << child<CaptionPanel>("pnMsg")->toolTip().toStdString();
        // The held line was left alone: no frame reached the device.
        EXPECT_TRUE(sim.frames().isEmpty());
    }
    // `held` went out of scope at the block's end, releasing the line, so the same click now
    // connects.
    ASSERT_TRUE(runStep("btnConnect"));
    EXPECT_EQ(status(), TextTable(TextRow::ConnectDeviceOk, 0));
}

// The operator sees how many blocks there were to go, even when none of them got through.
TEST_P(FirstBlockFails, ItsBarShowsTheMaximumAtZero) {
    const FirstBlockCase& c = GetParam();
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    c.shape(options);
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    open({sim.slavePath(), {}});
    takeNoteBox();
    select(firmwareFile("QLVXN7    V1", QStringLiteral("fw.QLB"),
                        uprovia::testing::PatternImage(64 * 3 + 5)));
    ASSERT_TRUE(runStep("btnConnect"));
    ASSERT_EQ(status(), TextTable(TextRow::ConnectDeviceOk, 0));

    ASSERT_TRUE(runStep("btnAuto"));
    EXPECT_EQ(status(), TextTable(c.row, 0));
    const auto* progress = child<QProgressBar>(c.bar);
    // The maximum is still the four blocks to go, while the value stays at 0.
    EXPECT_EQ(progress->maximum(), 4);
    EXPECT_EQ(progress->value(), 0);
}

INSTANTIATE_TEST_SUITE_P(Window, FirstBlockFails,
                         ::testing::Values(FirstBlockCase{"ReadOfBlockZeroUnanswered",
                                                          [](devsim::DeviceOptions& o) {
                                                              // Block 0's read is dropped, so programming passes
                                                              // but verify fails on its first block.
                                                              o.faults.dropRead = {{0, 5}};
                                                          },
                                                          "pbVerify", TextRow::VerifyError},
                                           FirstBlockCase{"WriteOfBlockZeroUnanswered",
                                                          [](devsim::DeviceOptions& o) {
                                                              // Block 0's write is dropped, so programming fails
                                                              // before any block is counted.
                                                              o.faults.dropWrite = {{0, 5}};
                                                          },
                                                          "pbProgram", TextRow::ProgramError}),
                         [](const ::testing::TestParamInfo<FirstBlockCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

// The line drops in the middle of programming: the window says so, and the operator's next
// connect and upgrade find the device still in its loader and finish the job. A pty comes back
// as a new one behind the same link path, as a USB adapter plugged in again would.
using uprovia::testing::RecoveryCase;

class WindowRecovery : public ButtonSteps, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(WindowRecovery, NextConnectAndUpgradeFinishTheCutOffOne) {
    const RecoveryCase& c = GetParam();
    devsim::DeviceOptions options;
    options.kind = QString::fromLatin1(c.code);
    // The simulated line hangs up after block 1, in the middle of programming.
    options.faults.hangupAfterBlock = 1;
    options.faults.wireRate = devsim::WireRate::Line(); // the pty at its real speed
    devsim::DevsimServer sim(options);
    // The link lives in the fixture's temporary folder, so a reopened pty can appear behind the
    // same path.
    const QString linkPath = dir_.filePath(QStringLiteral("ttyDevice"));
    ASSERT_TRUE(c.overTcp ? sim.startTcp(0) : sim.startPty(linkPath));
    open({c.overTcp ? QString() : linkPath, {}});
    takeNoteBox();
    // The image size comes from the case, e.g. 64 * 4 bytes for kind 31.
    const QByteArray image = uprovia::testing::PatternImage(c.imageBytes);
    select(firmwareFile(c.header, QStringLiteral("fw.QLB"), image));
    if (c.overTcp) {
        child<QTabWidget>("pcPort")->setCurrentWidget(child<QWidget>("tsNet"));
        child<QLineEdit>("edIP")->setText(QStringLiteral("127.0.0.1"));
        child<QLineEdit>("edPort")->setText(QString::number(sim.port()));
    }

    ASSERT_TRUE(runStep("btnConnect"));
    ASSERT_EQ(status(), TextTable(TextRow::ConnectDeviceOk, 0));
    ASSERT_TRUE(runStep("btnAuto"));
    EXPECT_EQ(status(), TextTable(TextRow::ProgramError, 0));
    // The cut-off upgrade left the device in its loader, not started, so the next connect can find
    // it there.
    EXPECT_TRUE(sim.inLoader());
    EXPECT_FALSE(sim.started());
    if (!c.overTcp) {
        // Only the pty needs its reopen awaited before connecting again; over TCP the listener
        // stays up.
        ASSERT_TRUE(sim.waitForPtyReopen(1, std::chrono::seconds(5)));
    }

    ASSERT_TRUE(runStep("btnConnect"));
    ASSERT_EQ(status(), TextTable(TextRow::ConnectDeviceOk, 0));
    ASSERT_TRUE(runStep("btnAuto"));
    EXPECT_EQ(status(), TextTable(TextRow::UpgradeOk, 0));
    // The second upgrade wrote the whole image and started the device.
    EXPECT_EQ(sim.flash().left(image.size()), image);
    EXPECT_TRUE(sim.started());
}

// One recovery on a pty with a 64-byte block kind, and one over TCP with 256 * 4 bytes.
INSTANTIATE_TEST_SUITE_P(
    Window, WindowRecovery,
    ::testing::Values(RecoveryCase{"ReaderOnThePty", "31", "QLVXN7    V1", 64 * 4, false},
                      RecoveryCase{"ControllerOverTcp", "13", "QL300GA2   V1", 256 * 4, true}),
    [](const ::testing::TestParamInfo<RecoveryCase>& testCase) {
        return std::string(testCase.param.name);
    });

} // namespace
