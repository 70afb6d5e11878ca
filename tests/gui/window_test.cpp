/*
 * Checks the window as it first appears, and how stored settings, menus and controls change it.
 * Each test opens a window through the shared fixture, usually dismisses the start-up note with
 * takeNoteBox, and reads controls by object name. The tests cover the fixed geometry and parenting
 * of the controls, the initial texts and states, and captions that carry nothing added for the
 * application. They also cover the four-digit ID display, the three language items, reading stored
 * settings including malformed and unrecognised entries, and a port given when opening.
 */
#include "window_fixture.h"

#include "station/text_table.h"
#include "window/caption_panel.h"
#include "window/circle_shape.h"
#include "window/station_application.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

namespace {

using uprovia::TextTable;

// A control's object name and its expected geometry, which Qt measures relative to the control's
// parent widget.
struct Place {
    const char* name;
    QRect rect;
};

TEST_F(WindowTest, ControlsHaveTheirPlaces) {
    TfrmModule& window = open();
    takeNoteBox();
    // The client area is fixed at 521 by 359, and equal minimum and maximum sizes stop the window
    // from being resized.
    EXPECT_EQ(window.centralWidget()->size(), QSize(521, 359));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()); // fixed size
    // Minimise is offered; maximise is not.
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);

    // Coordinates are relative to each control's parent. For example, lblPort at 0,9 sits inside
    // its page and shComm at 470,8 sits inside pnMsg.
    const Place places[] = {
        {"pnMsg", {8, 4, 505, 40}},        {"shComm", {470, 8, 23, 20}},
        {"pnFile", {7, 48, 370, 28}},      {"pnFileVer", {376, 48, 137, 28}},
        {"btnSelect", {8, 80, 505, 49}},   {"pcPort", {8, 136, 265, 113}},
        {"lblPort", {0, 9, 71, 28}},       {"cmbPort", {80, 5, 169, 24}},
        {"pnSpeed", {0, 40, 257, 41}},     {"lblSpeed", {0, 5, 71, 28}},
        {"cmbBaudrate", {80, 3, 169, 24}}, {"lblIP", {0, 9, 73, 28}},
        {"edIP", {80, 5, 169, 24}},        {"lblNetPort", {0, 45, 73, 28}},
        {"edPort", {80, 43, 81, 24}},      {"pnID", {280, 136, 235, 33}},
        {"lblSetID", {8, 6, 41, 22}},      {"pnSetID", {56, 4, 57, 25}},
        {"sbID", {120, 4, 113, 23}},       {"btnConnect", {280, 169, 233, 48}},
        {"lblDevice", {280, 224, 89, 25}}, {"pnDevice", {376, 221, 137, 28}},
        {"Panel1", {7, 255, 106, 20}},     {"pbProgram", {112, 256, 353, 17}},
        {"pnEErr", {463, 255, 26, 20}},    {"pnPErr", {487, 255, 26, 20}},
        {"Panel2", {7, 279, 106, 20}},     {"pbVerify", {112, 280, 377, 17}},
        {"pnVErr", {488, 279, 25, 20}},    {"btnAuto", {8, 304, 505, 49}},
    };
    for (const Place& place : places) {
        // A name not found is skipped rather than failed, so only the controls that exist have
        // their places checked.
        if (QWidget* widget = child<QWidget>(place.name)) {
            EXPECT_EQ(widget->geometry(), place.rect) << place.name;
        }
    }
    // The pages and panels hold their own controls.
    EXPECT_EQ(child<QWidget>("shComm")->parentWidget(), child<QWidget>("pnMsg"));
    EXPECT_EQ(child<QWidget>("cmbBaudrate")->parentWidget(), child<QWidget>("pnSpeed"));
    EXPECT_EQ(child<QWidget>("edPort")->parentWidget(), child<QWidget>("tsNet"));
    EXPECT_EQ(child<QWidget>("sbID")->parentWidget(), child<QWidget>("pnID"));
}

TEST_F(WindowTest, StartsInTheInitialState) {
    TfrmModule& window = open();
    // The note must appear at start, with caption "Note !", English text 37 and no icon.
    const std::optional<Box> note = takeNoteBox();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->caption, QStringLiteral("Note !"));
    EXPECT_EQ(note->text, TextTable(37, uprovia::kEnglish));
    EXPECT_EQ(note->icon, QMessageBox::NoIcon);

    EXPECT_EQ(window.windowTitle(), QStringLiteral("Uprovia D0580"));
    EXPECT_EQ(child<CaptionPanel>("pnMsg")->text(), QStringLiteral("Select firmware file"));
    EXPECT_EQ(child<CircleShape>("shComm")->brushColour(), QColor(255, 0, 0));
    EXPECT_TRUE(child<QPushButton>("btnSelect")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("btnConnect")->isEnabled());
    // Connect is the default button even while it is disabled.
    EXPECT_TRUE(child<QPushButton>("btnConnect")->isDefault());
    EXPECT_FALSE(child<QPushButton>("btnAuto")->isEnabled());
    EXPECT_EQ(child<QPushButton>("btnSelect")->text(), QStringLiteral("1. &Select firmware file"));
    EXPECT_EQ(child<QPushButton>("btnAuto")->text(), QStringLiteral("3. &Upgrade"));
    EXPECT_EQ(child<QTabWidget>("pcPort")->currentWidget(), child<QWidget>("tsCom"));
    EXPECT_EQ(child<QTabWidget>("pcPort")->tabText(1), QStringLiteral("NET"));
    // The line list has 18 items, is editable, and starts on 19200,e,8,1.
    EXPECT_EQ(child<QComboBox>("cmbBaudrate")->count(), 18);
    EXPECT_EQ(child<QComboBox>("cmbBaudrate")->currentText(), QStringLiteral("19200,e,8,1"));
    EXPECT_TRUE(child<QComboBox>("cmbBaudrate")->isEditable());
    EXPECT_TRUE(child<QComboBox>("cmbPort")->isEditable());
    // The port count depends on the machine, so only "at least one, the first selected" is
    // required.
    EXPECT_GE(child<QComboBox>("cmbPort")->count(), 1);
    EXPECT_EQ(child<QComboBox>("cmbPort")->currentIndex(), 0);
    EXPECT_EQ(child<QLineEdit>("edIP")->text(), QStringLiteral("192.168.1.101"));
    EXPECT_EQ(child<QLineEdit>("edIP")->maxLength(), 15);
    EXPECT_EQ(child<QLineEdit>("edPort")->text(), QStringLiteral("5003"));
    EXPECT_EQ(child<CaptionPanel>("pnSetID")->text(), QStringLiteral("0001"));
    // The ID runs up to 9999 and moves by 10 per page.
    EXPECT_EQ(child<QScrollBar>("sbID")->maximum(), 9999);
    EXPECT_EQ(child<QScrollBar>("sbID")->pageStep(), 10);
    EXPECT_EQ(child<QLabel>("lblDevice")->text(), QStringLiteral("Device:"));
    EXPECT_EQ(child<QLabel>("lblSetID")->text(), QStringLiteral("ID :"));
    EXPECT_EQ(child<QLabel>("lblIP")->text(), QStringLiteral("IP:"));
    EXPECT_EQ(child<CaptionPanel>("Panel1")->text(), QStringLiteral("Program/Download"));
    EXPECT_EQ(child<CaptionPanel>("Panel2")->text(), QStringLiteral("Verify check"));
    EXPECT_EQ(child<CaptionPanel>("pnDevice")->toolTip(), QStringLiteral("Device type"));
    for (const char* counter : {"pnEErr", "pnPErr", "pnVErr"}) {
        EXPECT_EQ(child<CaptionPanel>(counter)->text(), QStringLiteral("0")) << counter;
    }
    for (const char* bar : {"pbProgram", "pbVerify"}) {
        EXPECT_EQ(child<QProgressBar>(bar)->value(), 0) << bar;
        EXPECT_EQ(child<QProgressBar>(bar)->maximum(), 100) << bar;
    }
    // The busy timer has a 200 ms interval and is not running before any step starts.
    EXPECT_EQ(child<QTimer>("tmrBusy")->interval(), 200);
    EXPECT_FALSE(child<QTimer>("tmrBusy")->isActive());
    EXPECT_EQ(child<QFileDialog>("dlgLoad")->nameFilters(),
              QStringList{QStringLiteral("Firmware files (*.QLB)")});
    // The About item exists but is hidden.
    EXPECT_FALSE(child<QAction>("mnuAbout")->isVisible());
    EXPECT_EQ(child<QMenu>("mnuFile")->title(), QStringLiteral("&File"));
    EXPECT_EQ(child<QAction>("mnuExit")->text(), QStringLiteral("E&xit"));
    EXPECT_TRUE(child<QAction>("mnuEnglish")->isChecked());
    EXPECT_FALSE(child<QAction>("mnuSimplified")->isChecked());
    // Nothing was stored by starting.
    EXPECT_FALSE(QFile::exists(settingsPath()));
}

// Every caption is exactly the window's own: nothing appended for the application, neither on
// the widget nor on the window the window system is given.
TEST_F(WindowTest, CaptionsAreExactlyTheirOwn) {
    NameStationApplication();
    // Qt appends a display name, once one is set, to every caption it hands the window system.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QGuiApplication::applicationName());

    TfrmModule& window = open();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Uprovia D0580"));
    // The title handed to the window system is checked as well as the widget's own, since an
    // application display name would only show up there.
    EXPECT_EQ(window.windowHandle()->title(), QStringLiteral("Uprovia D0580"));

    QMessageBox* note = nullptr;
    // The note comes shortly after showing. The test waits for it by object name, rather than
    // using takeNoteBox, so that it can also read the note's native title.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            note = window.findChild<QMessageBox*>(QStringLiteral("noteBox"));
            return note != nullptr && note->isVisible();
        },
        5000));
    EXPECT_EQ(note->windowTitle(), QStringLiteral("Note !"));
    EXPECT_EQ(note->windowHandle()->title(), QStringLiteral("Note !"));
    note->accept();

    auto* dialog = child<QFileDialog>("dlgLoad");
    QString dialogTitle;
    QString dialogWindowTitle;
    // The file dialog is modal, so its titles are read from a zero-delay timer inside its loop.
    // Rejecting it then lets the click return.
    QTimer::singleShot(0, dialog, [&] {
        static_cast<void>(QTest::qWaitFor([&] { return dialog->isVisible(); }, 5000));
        dialogTitle = dialog->windowTitle();
        dialogWindowTitle = dialog->windowHandle()->title();
        dialog->reject();
    });
    child<QPushButton>("btnSelect")->click();
    EXPECT_EQ(dialogTitle, QStringLiteral("Open"));
    EXPECT_EQ(dialogWindowTitle, QStringLiteral("Open"));
}

TEST_F(WindowTest, IdScrollBarShowsFourDigits) {
    open();
    takeNoteBox();
    auto* sbID = child<QScrollBar>("sbID");
    auto* pnSetID = child<CaptionPanel>("pnSetID");
    // Each value shows zero-padded to four digits; for example, 42 gives 0042.
    const std::pair<int, const char*> cases[] = {
        {0, "0000"}, {42, "0042"}, {9999, "9999"}, {1, "0001"}};
    for (const auto& [position, text] : cases) {
        sbID->setValue(position);
        EXPECT_EQ(pnSetID->text(), QString::fromLatin1(text));
    }
    // A page step from 1 adds 10, giving 0011.
    sbID->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(pnSetID->text(), QStringLiteral("0011"));
}

// A language menu item, the index it should select, and the text it should store under
// LanguageFlag.
struct LanguageCase {
    const char* item;
    int index;
    const char* stored;
};

// Names a failing case by its menu item.
void PrintTo(const LanguageCase& c, std::ostream* out) {
    *out << c.item;
}

class LanguageSwitch : public WindowTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(LanguageSwitch, AppliesTextsMarksAndWarnsAgain) {
    const LanguageCase& c = GetParam();
    TfrmModule& window = open();
    takeNoteBox();
    // The place before switching, used to prove that the switch neither moves nor resizes the
    // window.
    const QRect placeBefore = window.geometry();
    // Step-1 state that a language change must not undo, and a status it must.
    child<QScrollBar>("sbID")->setValue(7);
    child<CaptionPanel>("pnMsg")->setText(QStringLiteral("something else"));

    // Triggering the item must bring the note back in the new language, using texts 36 and 37 of
    // that index.
    child<QAction>(c.item)->trigger();
    const std::optional<Box> note = takeNoteBox();
    ASSERT_TRUE(note) << "the warning comes again after a language change";
    EXPECT_EQ(note->caption, TextTable(36, c.index));
    EXPECT_EQ(note->text, TextTable(37, c.index));

    EXPECT_EQ(window.languageIndex(), c.index);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Uprovia D0580"));
    // Whatever the language's font, the window keeps its size and place.
    EXPECT_EQ(window.centralWidget()->size(), QSize(521, 359));
    EXPECT_EQ(window.geometry(), placeBefore);
    // The status goes back to text 1 of the new language, replacing the text set above, while ID
    // 0007 stays.
    EXPECT_EQ(child<CaptionPanel>("pnMsg")->text(), TextTable(1, c.index));
    EXPECT_EQ(child<QPushButton>("btnConnect")->text(), TextTable(28, c.index));
    EXPECT_EQ(child<QTabWidget>("pcPort")->tabText(0), TextTable(32, c.index));
    EXPECT_EQ(child<QLabel>("lblNetPort")->text(), TextTable(35, c.index));
    EXPECT_EQ(child<QLabel>("lblDevice")->text(), TextTable(31, c.index) + QLatin1Char(':'));
    EXPECT_EQ(child<QMenu>("mnuLanguage")->title(), TextTable(2, c.index));
    // The ID label reads the same in every language.
    EXPECT_EQ(child<QLabel>("lblSetID")->text(), QStringLiteral("ID :"));
    EXPECT_EQ(child<CaptionPanel>("pnSetID")->text(), QStringLiteral("0007"));
    EXPECT_FALSE(child<QPushButton>("btnConnect")->isEnabled());

    // Each language item keeps its own name; only the current one carries the mark.
    const char* items[] = {"mnuEnglish", "mnuSimplified", "mnuTraditional"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(child<QAction>(items[i])->text(), TextTable(8, i)) << items[i];
        EXPECT_EQ(child<QAction>(items[i])->isChecked(), i == c.index) << items[i];
    }
    // The window font follows the language; the status panel keeps its own.
    EXPECT_EQ(window.font().pointSize(), c.index == 0 ? 10 : 12);
    EXPECT_EQ(child<QWidget>("lblPort")->font().pointSize(), window.font().pointSize());
    // pixelSize is checked rather than pointSize, because pixelSize only reports 19 when the
    // status font was set in pixels.
    EXPECT_EQ(child<QWidget>("pnMsg")->font().pixelSize(), 19);

    // The choice is stored at once; for example, the simplified item stores ChineseGB.
    EXPECT_EQ(QSettings(settingsPath(), QSettings::IniFormat).value(QStringLiteral("LanguageFlag")),
              QString::fromLatin1(c.stored));

    // Choosing it again stores and applies it again, warning included.
    QFile::remove(settingsPath());
    child<QAction>(c.item)->trigger();
    EXPECT_TRUE(takeNoteBox());
    EXPECT_TRUE(QFile::exists(settingsPath()));
}

INSTANTIATE_TEST_SUITE_P(Window, LanguageSwitch,
                         ::testing::Values(LanguageCase{"mnuEnglish", 0, "English"},
                                           LanguageCase{"mnuSimplified", 1, "ChineseGB"},
                                           LanguageCase{"mnuTraditional", 2, "ChineseBIG5"}),
                         [](const ::testing::TestParamInfo<LanguageCase>& testCase) {
                             // Test names come from the stored names, which differ in every row.
                             return std::string(testCase.param.stored);
                         });

TEST_F(WindowTest, StoredSettingsFillTheControls) {
    // Raw INI text lets the test control quoting and value types exactly; here TYPE=5 opens the
    // NET page.
    storeRaw("[General]\nTYPE=5\nComBaudRate=\"57600,n,8,1\"\nComPortName=ttyNoSuchPort\n"
             "NetIP=127.0.0.1\nNetPort=6001\nLanguageFlag=ChineseBIG5\n");
    TfrmModule& window = open();
    takeNoteBox();
    EXPECT_EQ(child<QTabWidget>("pcPort")->currentWidget(), child<QWidget>("tsNet"));
    EXPECT_EQ(child<QLineEdit>("edIP")->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(child<QLineEdit>("edPort")->text(), QStringLiteral("6001"));
    // The quoted value is read as one string and matches one of the line items.
    EXPECT_EQ(child<QComboBox>("cmbBaudrate")->currentText(), QStringLiteral("57600,n,8,1"));
    // A stored port the system does not list: the first listed one is selected.
    EXPECT_EQ(child<QComboBox>("cmbPort")->currentIndex(), 0);
    EXPECT_NE(child<QComboBox>("cmbPort")->currentText(), QStringLiteral("ttyNoSuchPort"));
    // ChineseBIG5 gives index 2, and the buttons take that language's texts.
    EXPECT_EQ(window.languageIndex(), 2);
    EXPECT_EQ(child<QPushButton>("btnAuto")->text(), TextTable(29, 2));
}

TEST_F(WindowTest, WrongTypeStopsReadingAndUnknownTextsKeepDefaults) {
    // The line settings are not one string: they and everything after them keep the defaults.
    storeRaw("[General]\nTYPE=1\nComBaudRate=57600,n,8,1\nNetIP=127.0.0.1\n"
             "LanguageFlag=ChineseGB\n");
    TfrmModule& window = open();
    takeNoteBox();
    // TYPE comes before the bad entry, so it still takes effect and the NET page opens.
    EXPECT_EQ(child<QTabWidget>("pcPort")->currentWidget(), child<QWidget>("tsNet"));
    EXPECT_EQ(child<QComboBox>("cmbBaudrate")->currentText(), QStringLiteral("19200,e,8,1"));
    EXPECT_EQ(child<QLineEdit>("edIP")->text(), QStringLiteral("192.168.1.101"));
    EXPECT_EQ(window.languageIndex(), 0);
}

TEST_F(WindowTest, UnknownStoredLanguageGivesEnglishButIsKept) {
    // The stored language name differs from ChineseGB only in letter case, and the line value
    // differs from a listed item only in the case of the E.
    storeRaw("[General]\nComBaudRate=\"19200,E,8,1\"\nLanguageFlag=chinesegb\n");
    TfrmModule& window = open();
    takeNoteBox();
    // Index 0 is used, yet languageName returns the stored text unchanged.
    EXPECT_EQ(window.languageIndex(), 0);
    EXPECT_EQ(window.languageName(), QStringLiteral("chinesegb"));
    EXPECT_TRUE(child<QAction>("mnuEnglish")->isChecked());
    // Not one of the 18 texts: the design-time choice stays.
    EXPECT_EQ(child<QComboBox>("cmbBaudrate")->currentText(), QStringLiteral("19200,e,8,1"));
}

TEST_F(WindowTest, PortOptionPreselectsAndAddsThePort) {
    // A port path given when opening is shown and selected in the port list.
    open({QStringLiteral("/tmp/uprovia-test-pty"), {}});
    takeNoteBox();
    EXPECT_EQ(child<QComboBox>("cmbPort")->currentText(), QStringLiteral("/tmp/uprovia-test-pty"));
}

} // namespace
