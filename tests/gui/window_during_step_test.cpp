// The window as the operator sees it while a step runs: the display keeps its colours while
// input is refused, a refused close says why, Enter goes to the focused step, step 3 goes to
// the device the connect reached, and an exception ends only its handler.
#include "window_fixture.h"

#include "devsim_server.h"
#include "station/text_rows.h"
#include "station/text_table.h"
#include "window/caption_panel.h"
#include "window/circle_shape.h"

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <atomic>
#include <stdexcept>

namespace {

using uprovia::TextTable;
namespace TextRow = uprovia::TextRow;
namespace devsim = uprovia::devsim;

// Bound for every wait on a step, 60 s: generous enough for the slowed upgrade below, and still a
// failure rather than a hang if a step never ends.
constexpr int kStepBoundMs = 60000;

// Helpers shared by every test here: start a step and wait for its end, read the status caption,
// pick a reader's file, and take the error box an escaped exception leaves.
class DuringStep : public WindowTest {
protected:
    // Clicks a step's button and lets the window run until the step has ended.
    bool runStep(const char* button) {
        // Set by the hook the window calls when a step ends. The wait's own result is discarded
        // and this flag is returned instead, so the caller learns whether the end was actually
        // seen.
        bool finished = false;
        window_->setStepFinishedHook([&] { finished = true; });
        child<QPushButton>(button)->click();
        static_cast<void>(QTest::qWaitFor([&] { return finished; }, kStepBoundMs));
        // The hook captures `finished` by reference. It is cleared before this frame returns so
        // that a later step ending cannot write to a variable that no longer exists.
        window_->setStepFinishedHook({});
        return finished;
    }

    // Polls stepRunning() instead of using a hook. The tests use it for steps begun by a direct
    // click, where no hook was installed.
    bool waitForStepEnd() {
        return QTest::qWaitFor([&] { return !window_->stepRunning(); }, kStepBoundMs);
    }

    QString status() { return child<CaptionPanel>("pnMsg")->text(); }

    // A reader's file of `blocks` 64-byte blocks, selected in step 1.
    void selectReaderFile(int blocks) {
        // For example, 40 blocks give a 2560-byte pattern. It is kept in image_ so the device's
        // flash can be compared with it after an upgrade.
        image_ = uprovia::testing::PatternImage(64 * blocks);
        select(firmwareFile("QLVXN7    V1", QStringLiteral("fw.QLB"), image_));
    }

    // The error box of an escaped exception, closed; its caption and text.
    std::optional<Box> takeErrorBox() {
        QMessageBox* box = nullptr;
        // Waits up to 5 s for a visible box named errorBox. The box is shown from the event loop,
        // so it may not exist yet when the click returns.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                box = window_->findChild<QMessageBox*>(QStringLiteral("errorBox"));
                return box != nullptr && box->isVisible();
            },
            5000));
        if (box == nullptr || !box->isVisible()) {
            return std::nullopt;
        }
        Box seen{box->windowTitle(), box->text(), box->icon()};
        // The name is cleared before the box is closed, so the next call's search by name cannot
        // return this same box while it still exists.
        box->setObjectName(QString());
        box->accept();
        return seen;
    }

    // The close that the window system sends when the operator clicks the title bar's button.
    void closeFromTitleBar() {
        QCloseEvent close;
        // Marked spontaneous so the window treats the close as one coming from the window system,
        // like the title bar's button, and not as a close() made by the program. It is sent to the
        // native window handle for the same reason.
        QSpontaneKeyEvent::setSpontaneous(&close);
        QApplication::sendEvent(window_->windowHandle(), &close);
    }

    QByteArray image_;
};

// Pixels of a rendered widget in the highlight blue of a filled bar: blue well above red.
int BluePixels(QWidget* widget) {
    // grab() renders the widget into a pixmap, so this works on the offscreen platform, where
    // nothing is shown on a real screen.
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // A pixel counts only when blue exceeds 120 and exceeds red by more than 60. Grey,
            // white and red pixels therefore never count.
            if (pixel.blue() > 120 && pixel.blue() > pixel.red() + 60) {
                ++count;
            }
        }
    }
    return count;
}

TEST_F(DuringStep, DisplayKeepsItsColoursWhileInputIsRefused) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    options.faults.delayMs = 20; // an upgrade long enough to watch
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    TfrmModule& window = open({sim.slavePath(), {}});
    takeNoteBox();
    // 40 blocks on a device answering 20 ms late make the upgrade last long enough to be
    // interrupted half-way.
    selectReaderFile(40);
    ASSERT_TRUE(runStep("btnConnect"));
    ASSERT_EQ(status(), TextTable(TextRow::ConnectDeviceOk, 0));
    int chooserCalls = 0;
    window.setFileChooser([&](const QString&) {
        ++chooserCalls;
        return QString();
    });

    auto* pbProgram = child<QProgressBar>("pbProgram");
    child<QPushButton>("btnAuto")->click();
    // Waits until the bar is at least 4 steps in and at least 4 short of full. This leaves margin
    // for the checks below to run while the step is still going.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pbProgram->value() >= 4 && pbProgram->value() < pbProgram->maximum() - 4; },
        kStepBoundMs))
        << "the upgrade was not caught half-way";
    ASSERT_TRUE(window.stepRunning());
    EXPECT_FALSE(window.acceptsInput());

    // The display paints in the normal colour group, and the bar's filled part shows in blue.
    for (const char* name : {"pnMsg", "shComm", "pnFile", "pnFileVer", "pnDevice", "pbProgram",
                             "pbVerify", "pnEErr", "pnPErr", "pnVErr", "Panel1", "Panel2"}) {
        EXPECT_TRUE(child<QWidget>(name)->isEnabled()) << name << " paints as disabled";
    }
    // More blue pixels than four times the bar's height means roughly four or more full-height
    // columns of blue, so the filled part is really painted in the highlight colour.
    EXPECT_GT(BluePixels(pbProgram), pbProgram->height() * 4) << "the filled bar is not blue";

    // Clicks, keys, the wheel and the menus' keys reach nothing.
    auto* btnSelect = child<QPushButton>("btnSelect");
    auto* edPort = child<QLineEdit>("edPort");
    auto* sbID = child<QScrollBar>("sbID");
    auto* pcPort = child<QTabWidget>("pcPort");
    const QString portBefore = edPort->text();
    const int idBefore = sbID->value();
    // Each input below would change something visible if it were accepted: the chooser would be
    // called, the text would change, the ID would move, the tab would switch or the menu would
    // open.
    QTest::mouseClick(btnSelect, Qt::LeftButton);
    btnSelect->setFocus();
    QTest::keyClick(btnSelect, Qt::Key_Space);
    QTest::keyClick(btnSelect, Qt::Key_S, Qt::AltModifier);
    QTest::keyClicks(edPort, QStringLiteral("99"));
    QTest::keyClick(sbID, Qt::Key_Right);
    QTest::mouseClick(pcPort->tabBar(), Qt::LeftButton, {}, pcPort->tabBar()->tabRect(1).center());
    QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
    QTest::qWait(50); // nothing must come of it; a click's effect would be queued by now
    EXPECT_EQ(chooserCalls, 0);
    EXPECT_EQ(edPort->text(), portBefore);
    EXPECT_EQ(sbID->value(), idBefore);
    EXPECT_EQ(pcPort->currentWidget(), child<QWidget>("tsCom"));
    EXPECT_FALSE(child<QMenu>("mnuFile")->isVisible());
    EXPECT_TRUE(window.stepRunning());

    ASSERT_TRUE(waitForStepEnd());
    EXPECT_EQ(status(), TextTable(TextRow::UpgradeOk, 0));
    EXPECT_EQ(sim.flash().left(image_.size()), image_);
    EXPECT_TRUE(window.acceptsInput());
    // After the step ends, the same click on Select reaches the file chooser, which proves input
    // was only held back while the step ran.
    QTest::mouseClick(btnSelect, Qt::LeftButton);
    EXPECT_EQ(chooserCalls, 1) << "input comes back when the step ends";
}

TEST_F(DuringStep, RefusedCloseSaysWhyInTheCurrentLanguage) {
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    // With no answers the connect keeps polling, so the step is still running when the close
    // arrives.
    options.faults.silent = true; // the connect polls for seconds
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    TfrmModule& window = open({sim.slavePath(), {}});
    takeNoteBox();
    // Switching to Simplified shows another note box, which is taken next. The refusal is then
    // checked in the language now in use, not the starting one.
    child<QAction>("mnuSimplified")->trigger();
    takeNoteBox();
    selectReaderFile(2);
    auto* note = child<QLabel>("lblBusyNote");
    EXPECT_FALSE(note->isVisible());

    child<QPushButton>("btnConnect")->click();
    ASSERT_TRUE(window.stepRunning());
    closeFromTitleBar();
    EXPECT_TRUE(window.isVisible()) << "the close waits for the step";
    // The refusal is explained in a label inside the status panel, not in a separate dialog.
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), TextTable(uprovia::kRowStepRunningCloseRefused, uprovia::kSimplified));
    EXPECT_EQ(note->parentWidget(), child<QWidget>("pnMsg"));

    ASSERT_TRUE(waitForStepEnd());
    EXPECT_EQ(status(), TextTable(TextRow::ConnectDeviceError, uprovia::kSimplified));
    EXPECT_FALSE(note->isVisible());
    closeFromTitleBar();
    EXPECT_FALSE(window.isVisible()) << "between steps the window closes";
}

struct EnterCase {
    const char* name;
    const char* focus; // the widget with the keyboard focus
    const char* step;  // the step Enter starts
};

// Prints only the case's name, so gtest's output names the case instead of dumping its bytes.
void PrintTo(const EnterCase& c, std::ostream* out) {
    *out << c.name;
}

class EnterKey : public DuringStep, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterKey, StartsTheFocusedStepOrElseStepTwo) {
    const EnterCase& c = GetParam();
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    TfrmModule& window = open({sim.slavePath(), {}});
    takeNoteBox();
    selectReaderFile(3);
    ASSERT_TRUE(runStep("btnConnect"));
    ASSERT_EQ(status(), TextTable(TextRow::ConnectDeviceOk, 0));
    // Frame count after connect. The Select case must add no traffic to the link.
    const int framesAfterConnect = static_cast<int>(sim.frames().size());
    int chooserCalls = 0;
    window.setFileChooser([&](const QString&) {
        ++chooserCalls;
        return QString(); // cancelled
    });

    QWidget* focus = child<QWidget>(c.focus);
    // Keyboard focus only takes effect in the active window, so the window is activated first and
    // the test waits until the focus has arrived.
    window.activateWindow();
    focus->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus->hasFocus(); }, 5000));
    bool finished = false;
    // The hook is installed before Enter is pressed so that a step ending quickly is not missed.
    window.setStepFinishedHook([&] { finished = true; });
    QTest::keyClick(focus, Qt::Key_Return);
    const QString step = QString::fromLatin1(c.step);
    // Select opens the chooser, which the stub cancels at once. No step runs and nothing is sent,
    // so there is no step end to wait for.
    if (step == QLatin1String("select")) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return chooserCalls == 1; }, 5000));
        EXPECT_EQ(static_cast<int>(sim.frames().size()), framesAfterConnect);
        return;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, kStepBoundMs));
    EXPECT_EQ(chooserCalls, 0);
    if (step == QLatin1String("upgrade")) {
        EXPECT_EQ(status(), TextTable(TextRow::UpgradeOk, 0));
        EXPECT_TRUE(sim.started());
    } else {
        EXPECT_EQ(status(), TextTable(TextRow::ConnectDeviceOk, 0));
        EXPECT_FALSE(sim.started());
    }
}

// Enter on a step's button starts that step. Focus on the baud rate box, which is not a step
// button, starts step 2.
INSTANTIATE_TEST_SUITE_P(Window, EnterKey,
                         ::testing::Values(EnterCase{"OnStepThree", "btnAuto", "upgrade"},
                                           EnterCase{"OnStepOne", "btnSelect", "select"},
                                           EnterCase{"OnStepTwo", "btnConnect", "connect"},
                                           EnterCase{"InTheLineBox", "cmbBaudrate", "connect"}),
                         [](const ::testing::TestParamInfo<EnterCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

// After a connect the operator points the link controls elsewhere: step 3 still goes to the
// device that connect brought into its loader and checked, and the other link is never used.
struct RelinkCase {
    const char* name;
    const char* code;
    const char* header;
    bool otherOverTcp; // the controls then name a device on the NET page, else another port
};

void PrintTo(const RelinkCase& c, std::ostream* out) {
    *out << c.name;
}

class LinkChangedAfterConnect : public DuringStep,
                                public ::testing::WithParamInterface<RelinkCase> {};

TEST_P(LinkChangedAfterConnect, UpgradeGoesToTheConnectedDevice) {
    const RelinkCase& c = GetParam();
    devsim::DeviceOptions options;
    options.kind = QString::fromLatin1(c.code);
    devsim::DevsimServer connected(options);
    devsim::DevsimServer other(options);
    ASSERT_TRUE(connected.startPty());
    // Over TCP the port is given as 0; the port actually in use is read back with port() when the
    // NET page is filled in.
    ASSERT_TRUE(c.otherOverTcp ? other.startTcp(0) : other.startPty());
    open({connected.slavePath(), {}});
    takeNoteBox();
    image_ = uprovia::testing::PatternImage(1024);
    select(firmwareFile(c.header, QStringLiteral("fw.QLB"), image_));
    ASSERT_TRUE(runStep("btnConnect"));
    ASSERT_EQ(status(), TextTable(TextRow::ConnectDeviceOk, 0));

    if (c.otherOverTcp) {
        child<QTabWidget>("pcPort")->setCurrentWidget(child<QWidget>("tsNet"));
        child<QLineEdit>("edIP")->setText(QStringLiteral("127.0.0.1"));
        child<QLineEdit>("edPort")->setText(QString::number(other.port()));
    } else {
        // Only the edit text changes: the port box now names the other device, but the upgrade
        // must not reopen the link with it.
        child<QComboBox>("cmbPort")->setEditText(other.slavePath());
    }
    ASSERT_TRUE(runStep("btnAuto"));
    EXPECT_EQ(status(), TextTable(TextRow::UpgradeOk, 0));
    EXPECT_EQ(connected.flash().left(image_.size()), image_);
    EXPECT_TRUE(connected.started());
    // The upgrade is correct only if the connected device received the whole image and the other
    // device received no frame at all.
    EXPECT_TRUE(other.frames().isEmpty()) << "the other link was used";
}

INSTANTIATE_TEST_SUITE_P(
    Window, LinkChangedAfterConnect,
    ::testing::Values(RelinkCase{"PortBoxChanged", "31", "QLVXN7    V1", false},
                      RelinkCase{"NetPageChosen", "13", "QL300GA2   V1", true}),
    [](const ::testing::TestParamInfo<RelinkCase>& testCase) {
        return std::string(testCase.param.name);
    });

TEST_F(DuringStep, ExceptionInAHandlerIsShownAndTheWindowGoesOn) {
    TfrmModule& window = open();
    takeNoteBox();
    // The chooser runs inside Select's click handler, so its exception escapes that handler and
    // must be caught by the window.
    window.setFileChooser(
        [](const QString&) -> QString { throw std::runtime_error("the file chooser broke"); });
    child<QPushButton>("btnSelect")->click();
    const std::optional<Box> box = takeErrorBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, QStringLiteral("Uprovia 0563"));
    EXPECT_EQ(box->text, QStringLiteral("the file chooser broke"));
    EXPECT_EQ(box->icon, QMessageBox::Critical);

    // Selecting again afterwards works: the header sets the device type to 31 and enables Connect,
    // so the exception ended only that one click.
    select(firmwareFile("QLVXN7    V1"));
    EXPECT_EQ(window.deviceTypeCode(), QStringLiteral("31"));
    EXPECT_TRUE(child<QPushButton>("btnConnect")->isEnabled());
}

// A step that throws on its worker thread, at its n-th report to the window: with the link
// open and the indicator blinking.
struct ThrowCase {
    const char* name;
    const char* button;
    // The hook call, counted from 1 on the step's worker thread, at which the step throws.
    int throwAtReport;
    // Whether Upgrade is still enabled after the throw. After a broken connect it stays disabled;
    // after a successful connect followed by a broken upgrade it stays enabled.
    bool upgradeStaysEnabled;
};

void PrintTo(const ThrowCase& c, std::ostream* out) {
    *out << c.name;
}

class StepThrows : public DuringStep, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(StepThrows, ErrorBoxShowsAndTheNextStepWorks) {
    const ThrowCase& c = GetParam();
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("31");
    devsim::DevsimServer sim(options);
    ASSERT_TRUE(sim.startPty());
    TfrmModule& window = open({sim.slavePath(), {}});
    takeNoteBox();
    selectReaderFile(8);
    // The upgrade needs a successful connect before it, and that connect runs before the hook is
    // set.
    if (QLatin1String(c.button) == QLatin1String("btnAuto")) {
        ASSERT_TRUE(runStep("btnConnect"));
        ASSERT_EQ(status(), TextTable(TextRow::ConnectDeviceOk, 0));
    }

    // Atomic because the hook increments it on the worker thread. The case is copied into the
    // lambda so the lambda does not refer to the parameter.
    std::atomic<int> reports{0};
    window.setStepThreadHook([&reports, c] {
        if (++reports == c.throwAtReport) {
            throw std::runtime_error("the step broke");
        }
    });
    // The step still reports its end after throwing, so runStep returns true and the box can be
    // taken.
    ASSERT_TRUE(runStep(c.button));
    const std::optional<Box> box = takeErrorBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, QStringLiteral("Uprovia 0563"));
    EXPECT_EQ(box->text, QStringLiteral("the step broke"));
    // Every mark of a running step is undone: input is accepted again, the busy cursor is gone,
    // the blink timer has stopped and the indicator shows red.
    EXPECT_TRUE(window.acceptsInput());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(child<QTimer>("tmrBusy")->isActive());
    EXPECT_EQ(child<CircleShape>("shComm")->brushColour(), QColor(255, 0, 0));
    EXPECT_EQ(child<QPushButton>("btnAuto")->isEnabled(), c.upgradeStaysEnabled);
    // The hook is cleared so the recovery steps below run without throwing.
    window.setStepThreadHook({});

    // The step's link was closed: the next connect and upgrade reach the device.
    ASSERT_TRUE(runStep("btnConnect"));
    ASSERT_EQ(status(), TextTable(TextRow::ConnectDeviceOk, 0));
    ASSERT_TRUE(runStep("btnAuto"));
    EXPECT_EQ(status(), TextTable(TextRow::UpgradeOk, 0));
    EXPECT_EQ(sim.flash().left(image_.size()), image_);
}

// The counts 5 and 12 place the throw during the connect's polling and part-way through
// programming the 8-block file.
INSTANTIATE_TEST_SUITE_P(Window, StepThrows,
                         ::testing::Values(ThrowCase{"ConnectWhilePolling", "btnConnect", 5, false},
                                           ThrowCase{"UpgradeWhileProgramming", "btnAuto", 12,
                                                     true}),
                         [](const ::testing::TestParamInfo<ThrowCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

} // namespace
