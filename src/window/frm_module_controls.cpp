// The window's controls: kind, place, initial state and look of each.
#include "window/frm_module.h"

#include "app/port_list.h"
#include "window/caption_panel.h"
#include "window/circle_shape.h"
#include "window/drop_down_combo_box.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>

namespace {

// The system colours the panels name, as the usual Windows values, so the window looks the
// same on every platform.
const QColor kActiveCaption(0, 84, 227);
const QColor kHighlight(0, 120, 215);
const QColor kSkyBlue(166, 202, 240);
const QColor kYellow(255, 255, 0);

// Each control is created as a child of `parent`, so Qt deletes it with that parent. It is given
// its object name, which lets findChild reach it by that name, and placed at fixed pixel
// coordinates with no layout.
template <typename W> W* Make(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

// Sizes are given in pixels, not points, so the text fits the fixed pixel geometry of the
// controls. A family the system lacks is replaced by Qt's fallback font.
QFont PixelFont(const char* family, int pixels, bool bold) {
    QFont font;
    font.setFamilies({QString::fromLatin1(family)});
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Right-aligned label of fixed size.
QLabel* Label(QWidget* parent, const char* name, const char* caption, int x, int y, int w, int h) {
    auto* label = Make<QLabel>(parent, name, x, y, w, h);
    label->setText(QString::fromUtf8(caption));
    // Right alignment ends each caption just left of its control, which starts at x = 80 on the
    // link pages.
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// The yellow-on-blue look of the file, device and counter panels.
CaptionPanel* InfoPanel(QWidget* parent, const char* name, const char* caption, int x, int y, int w,
                        int h, int pixels) {
    auto* panel = Make<CaptionPanel>(parent, name, x, y, w, h);
    panel->setText(QString::fromUtf8(caption));
    panel->setColours(kHighlight, kYellow);
    panel->setFont(PixelFont("MS Sans Serif", pixels, false));
    return panel;
}

QPushButton* StepButton(QWidget* parent, const char* name, const char* caption, int x, int y, int w,
                        int h) {
    auto* button = Make<QPushButton>(parent, name, x, y, w, h);
    button->setText(QString::fromUtf8(caption));
    button->setFont(PixelFont("Microsoft Sans Serif", 19, true));
    return button;
}

QProgressBar* ProgressBar(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* bar = Make<QProgressBar>(parent, name, x, y, w, h);
    // Bars start at 0 of 100; a step sets its own maximum through setProgressMaximum before it
    // reports positions.
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

} // namespace

void TfrmModule::CreateControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    // The client is fixed at 521 by 359 pixels because every control below is placed by absolute
    // coordinates that would not follow a resize.
    client->setFixedSize(521, 359);
    setCentralWidget(client);

    pnMsg = Make<CaptionPanel>(client, "pnMsg", 8, 4, 505, 40);
    pnMsg->setText(QStringLiteral("Select firmware file"));
    pnMsg->setColours(kActiveCaption, kYellow);
    pnMsg->setFont(PixelFont("Microsoft Sans Serif", 19, true));
    pnMsg->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The indicator sits at x = 470 inside the 505-pixel-wide pnMsg, near its right edge, and
    // starts red.
    shComm = Make<CircleShape>(pnMsg, "shComm", 470, 8, 23, 20);
    shComm->setBrushColour(Qt::red);
    // Said when the window refuses to close during a step; the status stays centred beside it.
    lblBusyNote = Make<QLabel>(pnMsg, "lblBusyNote", 6, 3, 120, 34);
    lblBusyNote->setWordWrap(true);
    lblBusyNote->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblBusyNote->setFont(PixelFont("MS Sans Serif", 12, false));
    // The palette is copied, changed only in WindowText and set back, so the label's other colours
    // are left as they were.
    QPalette notePalette = lblBusyNote->palette();
    notePalette.setColor(QPalette::WindowText, kYellow);
    lblBusyNote->setPalette(notePalette);
    lblBusyNote->hide();

    // pnFile ends at x = 377 (7 + 370) and pnFileVer starts at 376, so the two panels overlap by a
    // pixel and read as one strip. The same overlap joins the progress bars to their counters
    // below.
    pnFile = InfoPanel(client, "pnFile", "", 7, 48, 370, 28, 13);
    pnFileVer = InfoPanel(client, "pnFileVer", "", 376, 48, 137, 28, 13);

    // The ampersand makes Alt+S press the button, as Alt+C and Alt+U do for steps 2 and 3.
    btnSelect = StepButton(client, "btnSelect", "1. &Select firmware file", 8, 80, 505, 49);

    pcPort = Make<QTabWidget>(client, "pcPort", 8, 136, 265, 113);
    // The pages are created without a parent; addTab reparents them into pcPort, which then owns
    // them.
    tsCom = new QWidget;
    tsCom->setObjectName(QStringLiteral("tsCom"));
    tsNet = new QWidget;
    tsNet->setObjectName(QStringLiteral("tsNet"));
    pcPort->addTab(tsCom, QStringLiteral("COM"));
    pcPort->addTab(tsNet, QStringLiteral("NET"));
    pcPort->setCurrentWidget(tsCom);

    lblPort = Label(tsCom, "lblPort", "Port:", 0, 9, 71, 28);
    cmbPort = Make<DropDownComboBox>(tsCom, "cmbPort", 80, 5, 169, 24);
    // An editable list with NoInsert lets the operator type a port the list lacks without the
    // typed text becoming a new item.
    cmbPort->setEditable(true);
    cmbPort->setInsertPolicy(QComboBox::NoInsert);
    // The list keeps the end of a long name (/dev/serial/by-id/...-if00-port0): adapters differ
    // there, and the list would otherwise cut the middle out.
    cmbPort->view()->setTextElideMode(Qt::ElideLeft);
    // COM1 is only the starting item; the offered names are asked again each time the list drops
    // down.
    cmbPort->addItem(QStringLiteral("COM1"));
    cmbPort->setCurrentIndex(0);
    pnSpeed = Make<QWidget>(tsCom, "pnSpeed", 0, 40, 257, 41);
    lblSpeed = Label(pnSpeed, "lblSpeed", "Speed:", 0, 5, 71, 28);
    cmbBaudrate = Make<QComboBox>(pnSpeed, "cmbBaudrate", 80, 3, 169, 24);
    cmbBaudrate->setEditable(true);
    cmbBaudrate->setInsertPolicy(QComboBox::NoInsert);
    // The speed list can also be edited, so a value it does not offer can be typed in. It starts
    // at the engine's default choice.
    cmbBaudrate->addItems(uprovia::LineSettingsChoices());
    cmbBaudrate->setCurrentIndex(uprovia::kDefaultLineChoice);

    lblIP = Label(tsNet, "lblIP", "IP:", 0, 9, 73, 28);
    edIP = Make<QLineEdit>(tsNet, "edIP", 80, 5, 169, 24);
    // Fifteen characters is the length of the longest dotted IPv4 address, 255.255.255.255.
    edIP->setMaxLength(15);
    edIP->setText(QStringLiteral("192.168.1.101"));
    lblNetPort = Label(tsNet, "lblNetPort", "Port:", 0, 45, 73, 28);
    edPort = Make<QLineEdit>(tsNet, "edPort", 80, 43, 81, 24);
    edPort->setText(QStringLiteral("5003"));

    pnID = Make<QWidget>(client, "pnID", 280, 136, 235, 33);
    lblSetID = Label(pnID, "lblSetID", "ID :", 8, 6, 41, 22);
    pnSetID = Make<CaptionPanel>(pnID, "pnSetID", 56, 4, 57, 25);
    pnSetID->setText(QStringLiteral("0001"));
    pnSetID->setColours(kSkyBlue, Qt::black);
    // The range 0 to 9999 matches the four digits pnSetID shows, starting at 0001. A click in the
    // trough moves the ID by 10.
    sbID = Make<QScrollBar>(pnID, "sbID", 120, 4, 113, 23);
    sbID->setOrientation(Qt::Horizontal);
    sbID->setRange(0, 9999);
    sbID->setValue(1);
    sbID->setPageStep(10);

    btnConnect = StepButton(client, "btnConnect", "2. &Connect device", 280, 169, 233, 48);
    // Step 2 stays disabled until step 1 has taken a file, and step 3 stays disabled until a
    // connect.
    btnConnect->setEnabled(false);
    btnConnect->setDefault(true);

    lblDevice = Label(client, "lblDevice", "Device :", 280, 224, 89, 25);
    pnDevice = InfoPanel(client, "pnDevice", "", 376, 221, 137, 28, 13);
    pnDevice->setToolTip(QStringLiteral("Device type"));

    // The program row has two counters, pnEErr at 463 and pnPErr at 487, so pbProgram is 353 wide.
    // The verify row has only pnVErr, so pbVerify stretches to 377.
    Panel1 = InfoPanel(client, "Panel1", "Program/Download", 7, 255, 106, 20, 11);
    pbProgram = ProgressBar(client, "pbProgram", 112, 256, 353, 17);
    pnEErr = InfoPanel(client, "pnEErr", "0", 463, 255, 26, 20, 11);
    pnPErr = InfoPanel(client, "pnPErr", "0", 487, 255, 26, 20, 11);
    Panel2 = InfoPanel(client, "Panel2", "Verify check", 7, 279, 106, 20, 11);
    pbVerify = ProgressBar(client, "pbVerify", 112, 280, 377, 17);
    pnVErr = InfoPanel(client, "pnVErr", "0", 488, 279, 25, 20, 11);

    btnAuto = StepButton(client, "btnAuto", "3. &Upgrade", 8, 304, 505, 49);
    btnAuto->setEnabled(false);

    // Neither timer is started here. tmrBusy's 200 ms tick drives the blink phase kept in
    // busyTag_.
    tmrBusy = new QTimer(this);
    tmrBusy->setObjectName(QStringLiteral("tmrBusy"));
    tmrBusy->setInterval(200);
    tmrNote = new QTimer(this);
    tmrNote->setObjectName(QStringLiteral("tmrNote"));
    tmrNote->setInterval(100);

    dlgLoad = new QFileDialog(this);
    dlgLoad->setObjectName(QStringLiteral("dlgLoad"));
    // ExistingFile lets the dialog accept only one file that already exists, and the filter shows
    // only *.QLB files.
    dlgLoad->setFileMode(QFileDialog::ExistingFile);
    dlgLoad->setAcceptMode(QFileDialog::AcceptOpen);
    dlgLoad->setNameFilter(QStringLiteral("Firmware files (*.QLB)"));
}

void TfrmModule::CreateMenus() {
    // Each action is parented to the window, which owns it, and is named like the controls so it
    // can be found by object name.
    auto action = [this](const char* name, const char* caption) {
        auto* item = new QAction(QString::fromUtf8(caption), this);
        item->setObjectName(QString::fromLatin1(name));
        return item;
    };
    mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuSeveral = action("mnuSeveral", "&Several devices ...");
    mnuFile->addAction(mnuSeveral);
    mnuExit = action("mnuExit", "&Exit");
    mnuFile->addAction(mnuExit);

    mnuLanguage = menuBar()->addMenu(QStringLiteral("&Language"));
    mnuLanguage->setObjectName(QStringLiteral("mnuLanguage"));
    mnuEnglish = action("mnuEnglish", "&English");
    mnuSimplified = action("mnuSimplified", "&Simplified Chinese");
    mnuTraditional = action("mnuTraditional", "&Traditional Chinese");
    // The language items are checkable but no QActionGroup is made here, so checking one does not
    // by itself uncheck the others.
    for (QAction* item : {mnuEnglish, mnuSimplified, mnuTraditional}) {
        item->setCheckable(true);
        mnuLanguage->addAction(item);
    }

    // Kept for its handler; nothing shows it.
    mnuAbout = action("mnuAbout", "&About");
    // The hidden action takes no room in the menu bar but still exists as a child of the window,
    // so its handler can be connected to it.
    mnuAbout->setVisible(false);
    menuBar()->addAction(mnuAbout);
}
