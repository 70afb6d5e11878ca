/*
 * Drives the firmware-file step of the window and checks what each choice does to the rest of it.
 * Each test opens the window through the shared fixture, dismisses the start-up note with
 * takeNoteBox, then picks files either through select or through the real file dialog, and reads
 * controls back by object name. The parameterised suite checks one catalogue row per header. The
 * other tests cover a second file after a serial-only one, an unrecognised header, cancelling, an
 * unreadable path, the dialog's start folder, a leftover completion popup, and the window's
 * behaviour while the connect step runs against a silent TCP server.
 */
#include "window_fixture.h"

#include "station/text_table.h"
#include "window/caption_panel.h"
#include "window/circle_shape.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

using uprovia::TextTable;

// Adds shortcuts to the port tab widget and to whether its network page is offered. A page that is
// not current is hidden as a widget anyway, so only the tab's own visibility flag tells whether
// the page can be reached.
class SelectFile : public WindowTest {
protected:
    QTabWidget* pages() { return child<QTabWidget>("pcPort"); }
    bool netTabVisible() {
        return pages()->isTabVisible(pages()->indexOf(child<QWidget>("tsNet")));
    }
};

// One catalogue row as the window should apply it: the header text written into the file, the
// device type code it yields, whether only the serial line is offered, whether the ID panel shows,
// whether the speed panel is enabled, and the line settings then selected.
struct KindCase {
    const char* header;
    const char* code;
    bool serialOnly;
    bool idShown;
    bool speedEnabled;
    const char* line;
};

// Lets googletest name a failing case by its code rather than printing the raw bytes of the
// struct.
void PrintTo(const KindCase& c, std::ostream* out) {
    *out << "kind " << c.code;
}

class SelectKind : public SelectFile, public ::testing::WithParamInterface<KindCase> {};

TEST_P(SelectKind, AppliesTheCatalogueRowToTheWindow) {
    const KindCase& c = GetParam();
    TfrmModule& window = open();
    takeNoteBox();
    // Starts on the network page so the test can tell whether the row switched pages or left them
    // alone.
    pages()->setCurrentWidget(child<QWidget>("tsNet"));
    // A nonzero progress value shows that choosing a file resets the bar to 0.
    child<QProgressBar>("pbProgram")->setValue(40);
    const QString path = firmwareFile(QByteArray(c.header));
    select(path);

    EXPECT_EQ(window.deviceTypeCode(), QString::fromLatin1(c.code));
    EXPECT_EQ(child<CaptionPanel>("pnFile")->text(), path);
    EXPECT_EQ(child<CaptionPanel>("pnFileVer")->text(), QString::fromLatin1(c.header));
    // Status moves to the step-two prompt and Connect turns on, while the step-three button stays
    // off.
    EXPECT_EQ(child<CaptionPanel>("pnMsg")->text(), QStringLiteral("2. &Connect device"));
    EXPECT_TRUE(child<QPushButton>("btnConnect")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("btnAuto")->isEnabled());
    EXPECT_EQ(child<QProgressBar>("pbProgram")->value(), 0);
    EXPECT_EQ(netTabVisible(), !c.serialOnly);
    // Serial-only kinds switch to the COM page; the others leave the page where it was.
    EXPECT_EQ(pages()->currentWidget(), child<QWidget>(c.serialOnly ? "tsCom" : "tsNet"));
    EXPECT_EQ(child<QWidget>("pnID")->isVisibleTo(&window), c.idShown);
    EXPECT_EQ(child<QWidget>("pnSpeed")->isEnabled(), c.speedEnabled);
    EXPECT_EQ(child<QComboBox>("cmbBaudrate")->currentText(), QString::fromLatin1(c.line));
}

// Rows cover serial-only kinds with and without the ID panel and speed, and two kinds also
// reachable over the network. For example, QLVXCZ-R1 gives code 41, hides the NET tab and the ID
// panel, and locks the line at 115200,n,8,1.
INSTANTIATE_TEST_SUITE_P(
    Window, SelectKind,
    ::testing::Values(KindCase{"QLVXJ7-CX 1.0", "40", true, false, true, "115200,n,8,1"},
                      KindCase{"QLVXCZ-R1 1.0", "41", true, false, false, "115200,n,8,1"},
                      KindCase{"QLVXCZ-CX 1.0", "42", true, false, false, "115200,n,8,1"},
                      KindCase{"QLVXN7 1.2", "31", true, true, true, "19200,e,8,1"},
                      KindCase{"QL920DA-G5KT 1.0", "20", false, true, true, "19200,e,8,1"},
                      KindCase{"QL300GA2 V3", "13", false, true, true, "19200,e,8,1"}),
    [](const ::testing::TestParamInfo<KindCase>& testCase) {
        // Test names become Code40, Code41 and so on; the codes differ in every row, so the names
        // are unique.
        return "Code" + std::string(testCase.param.code);
    });

// The first file (code 41) hides NET and ID and locks the speed. The second file (code 11) must
// show and unlock them again, but keep the 115200 line and the COM page that the first row chose.
TEST_F(SelectFile, NextFileUndoesHiddenAndLockedControlsButNotTheLineOrPage) {
    TfrmModule& window = open();
    takeNoteBox();
    select(firmwareFile("QLVXCZ-R1 1.0", QStringLiteral("a.QLB")));
    ASSERT_FALSE(netTabVisible());
    select(firmwareFile("QL310GA2-G4 V3", QStringLiteral("b.QLB")));
    EXPECT_EQ(window.deviceTypeCode(), QStringLiteral("11"));
    EXPECT_TRUE(child<QWidget>("pnID")->isVisibleTo(&window));
    EXPECT_TRUE(child<QWidget>("pnSpeed")->isEnabled());
    EXPECT_TRUE(netTabVisible());
    EXPECT_EQ(child<QComboBox>("cmbBaudrate")->currentText(), QStringLiteral("115200,n,8,1"));
    EXPECT_EQ(pages()->currentWidget(), child<QWidget>("tsCom"));
}

// The second header differs only in letter case and is not recognised. It is still shown and step
// two stays on, but the kind stays 31 from the first file.
TEST_F(SelectFile, UnknownHeaderKeepsTheKindOfTheLastRecognisedFile) {
    TfrmModule& window = open();
    takeNoteBox();
    select(firmwareFile("QLVXN7 1.2", QStringLiteral("a.QLB")));
    select(firmwareFile("qlvxn7 1.2", QStringLiteral("b.QLB")));
    EXPECT_EQ(window.deviceTypeCode(), QStringLiteral("31"));
    EXPECT_EQ(child<CaptionPanel>("pnFileVer")->text(), QStringLiteral("qlvxn7 1.2"));
    EXPECT_TRUE(child<QPushButton>("btnConnect")->isEnabled());
}

TEST_F(SelectFile, CancelChangesNothing) {
    TfrmModule& window = open();
    takeNoteBox();
    const QString path = firmwareFile("QLVXCZ-CX 1.0");
    select(path);
    // A verify value set by hand shows whether the cancel touched the bars.
    child<QProgressBar>("pbVerify")->setValue(30);
    // An empty path plays the part of a cancelled dialog.
    select(QString());
    EXPECT_EQ(child<CaptionPanel>("pnFile")->text(), path);
    EXPECT_EQ(child<QProgressBar>("pbVerify")->value(), 30);
    EXPECT_EQ(window.deviceTypeCode(), QStringLiteral("42"));
    EXPECT_TRUE(child<QPushButton>("btnConnect")->isEnabled());
    // Cancelling still shows the panels the last row hid: the selection started over.
    EXPECT_TRUE(child<QWidget>("pnID")->isVisibleTo(&window));
}

TEST_F(SelectFile, UnreadableFileIsReportedAndStepTwoStaysOff) {
    TfrmModule& window = open();
    takeNoteBox();
    select(firmwareFile("QLVXN7 1.2"));
    ASSERT_TRUE(child<QPushButton>("btnConnect")->isEnabled());
    select(dir_.path()); // a folder cannot be read as a file
    // The error replaces the step-two prompt and turns both later steps off, yet the path is still
    // shown and kind 31 from the last good file is kept.
    EXPECT_EQ(child<CaptionPanel>("pnMsg")->text(), QStringLiteral("Load firmware file error!"));
    EXPECT_FALSE(child<QPushButton>("btnConnect")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("btnAuto")->isEnabled());
    EXPECT_EQ(child<CaptionPanel>("pnFile")->text(), dir_.path());
    EXPECT_EQ(window.deviceTypeCode(), QStringLiteral("31"));
}

// Uses the real dialog, opened with dir_ as the start folder. The dialog is handled from a
// zero-delay timer that runs inside the dialog's own loop, because the click does not return while
// the dialog is open.
TEST_F(SelectFile, TheDialogOffersFirmwareFilesAndStartsWhereTold) {
    const QString path = firmwareFile("QLVXW7", QStringLiteral("pick.QLB"));
    open({{}, dir_.path()});
    takeNoteBox();
    auto* dialog = child<QFileDialog>("dlgLoad");
    bool seen = false;
    QTimer::singleShot(0, dialog, [&] {
        // The timer can fire before the dialog is shown, so it waits first. The wait's result is
        // ignored here and checked afterwards through seen.
        static_cast<void>(QTest::qWaitFor([&] { return dialog->isVisible(); }, 5000));
        seen = dialog->isVisible();
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(dir_.path()).canonicalPath());
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
    });
    child<QPushButton>("btnSelect")->click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(child<CaptionPanel>("pnFile")->text(), path);
    // A header of QLVXW7 with no version still yields code 32.
    EXPECT_EQ(window_->deviceTypeCode(), QStringLiteral("32"));
}

// The dialog is accepted while the name completer still offers matches for a typed path (on an
// X server Enter accepts it that way): the popup must go with the dialog, not stay over the
// window and take the next click. scripts/operator-path shows it with real keys.
TEST_F(SelectFile, AcceptedDialogLeavesNoCompletionPopup) {
    const QString path = firmwareFile("QLVXW7", QStringLiteral("pick.QLB"));
    // A second name with the same prefix "pick", so typing ".../pick" leaves two completions and
    // the popup opens.
    firmwareFile("QLVXW7", QStringLiteral("pickle.QLB"));
    open({{}, dir_.path()});
    takeNoteBox();
    auto* dialog = child<QFileDialog>("dlgLoad");
    QWidget* popup = nullptr;
    bool offered = false;
    QTimer::singleShot(0, dialog, [&] {
        static_cast<void>(QTest::qWaitFor([&] { return dialog->isVisible(); }, 5000));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // Without a name field or completer there is nothing to test. Rejecting lets the click
        // return, and the assertions after it report why.
        if (name == nullptr || name->completer() == nullptr) {
            dialog->reject();
            return;
        }
        name->setFocus();
        name->clear();
        QTest::keyClicks(name, path.left(path.size() - 6)); // ".../pick": two matches
        popup = name->completer()->popup();
        offered = QTest::qWaitFor([&] { return popup->isVisible(); }, 5000);
        // Accepts while the popup is still shown, as Enter would.
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
    });
    child<QPushButton>("btnSelect")->click();
    ASSERT_NE(popup, nullptr) << "the dialog has no name completer";
    ASSERT_TRUE(offered) << "the completer never offered the matches";
    EXPECT_EQ(child<CaptionPanel>("pnFile")->text(), path);
    // Both the popup widget and Qt's active popup must be gone; otherwise the next click on the
    // window would go to the popup.
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// A device that accepts the connection and never answers: the connect step waits out its
// polls, long enough to watch the window while it runs.
TEST_F(SelectFile, WindowStaysLiveAndBlinksWhileAStepRuns) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> accepted;
    // Holds every accepted socket so each connection stays open and is never answered.
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection()) {
            accepted.append(socket);
        }
    });

    TfrmModule& window = open();
    takeNoteBox();
    select(firmwareFile("QL300GA2 V3")); // reachable over TCP
    pages()->setCurrentWidget(child<QWidget>("tsNet"));
    child<QLineEdit>("edIP")->setText(QStringLiteral("127.0.0.1"));
    child<QLineEdit>("edPort")->setText(QString::number(silent.serverPort()));
    bool finished = false;
    // The hook is the only way the test learns that the step has ended.
    window.setStepFinishedHook([&] { finished = true; });
    int chooserCalls = 0;
    // Counts file-chooser calls. Clicks on Select while the step runs must never reach it, so the
    // count must stay 0.
    window_->setFileChooser([&](const QString&) {
        ++chooserCalls;
        return QString();
    });

    child<QPushButton>("btnConnect")->click();
    // The click has returned while the step is still going: input is refused and an override
    // cursor is set.
    ASSERT_TRUE(window.stepRunning());
    EXPECT_FALSE(window.acceptsInput());
    EXPECT_NE(QApplication::overrideCursor(), nullptr);

    // While the step waits on the worker thread this thread keeps running: the status is
    // painted, the indicator alternates, and clicks do nothing.
    QSet<QRgb> colours;
    bool sawStatus = false;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            // Each poll samples the indicator colour and the status text, and once the step has
            // finished the loop stops.
            colours.insert(child<CircleShape>("shComm")->brushColour().rgb());
            sawStatus |= child<CaptionPanel>("pnMsg")->text().startsWith(TextTable(12, 0));
            if (finished) {
                return true;
            }
            // Clicks Select on every poll while the step runs; chooserCalls proves that none of
            // these clicks got through.
            QTest::mouseClick(child<QPushButton>("btnSelect"), Qt::LeftButton);
            return false;
        },
        60000));
    ASSERT_TRUE(finished);
    EXPECT_TRUE(sawStatus);
    // Seeing both red and yellow shows that the indicator alternated during the step.
    EXPECT_TRUE(colours.contains(QColor(255, 0, 0).rgb()));
    EXPECT_TRUE(colours.contains(QColor(255, 255, 0).rgb()));
    EXPECT_EQ(chooserCalls, 0);
    EXPECT_FALSE(accepted.isEmpty()) << "the step reached the device over loopback";

    // Once the step ends, everything is restored: input is accepted, the cursor is cleared, the
    // busy timer stops, the status shows text 13 of language 0, and the indicator is red. Step two
    // is offered again and step three stays off.
    EXPECT_FALSE(window.stepRunning());
    EXPECT_TRUE(window.acceptsInput());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(child<QTimer>("tmrBusy")->isActive());
    EXPECT_EQ(child<CaptionPanel>("pnMsg")->text(), TextTable(13, 0));
    EXPECT_EQ(child<CircleShape>("shComm")->brushColour(), QColor(255, 0, 0));
    EXPECT_FALSE(child<QPushButton>("btnAuto")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("btnConnect")->isEnabled());
}

} // namespace
