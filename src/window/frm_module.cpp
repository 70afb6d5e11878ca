#include "window/frm_module.h"

#include "device_run/device_record.h"
#include "report/report_file.h"
#include "report/run_record.h"

#include "app/port_list.h"
#include "app/station_settings.h"
#include "firmware/device_catalogue.h"
#include "firmware/header.h"
#include "station/text_table.h"
#include "window/caption_panel.h"
#include "window/circle_shape.h"
#include "window/drop_down_combo_box.h"
#include "window/edit_field_font.h"
#include "window/handler_guard.h"
#include "window/input_gate.h"
#include "window/language_font.h"
#include "window/remembering_store.h"
#include "window/step_runner.h"
#include "window/tone_player.h"
#include "window/window_step_view.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <type_traits>

using uprovia::Counter;
using uprovia::Indicator;
using uprovia::ProgressBar;
using uprovia::TextTable;

namespace {

const QColor kBlinkYellow(255, 255, 0);
const QColor kBlinkRed(255, 0, 0);

// Texts of the text table the window uses.
enum Row {
    kRowCaption = 0,
    kRowSelectFile = 1,
    kRowLanguageMenu = 2,
    kRowFileMenu = 3,
    kRowAboutMenu = 5,
    kRowAboutCaption = 6,
    kRowExitMenu = 7,
    kRowLanguageItems = 8,
    kRowLoadFileError = 9,
    kRowSelectButton = 27,
    kRowConnectButton = 28,
    kRowUpgradeButton = 29,
    kRowDevice = 31,
    kRowComPage = 32,
    kRowNetPage = 33,
    kRowSpeed = 34,
    kRowPort = 35,
    kRowNoteCaption = 36,
    kRowNoteText = 37,
    kRowAboutText = 38,
};

// Calls a handler with the signal's arguments, or with none when it takes none: a
// private-signal tag (QTimer::timeout) is not the handler's.
template <typename Handler, typename... Arguments>
void CallHandler(const Handler& handler, const Arguments&... arguments) {
    if constexpr (std::is_invocable_v<const Handler&, const Arguments&...>) {
        handler(arguments...);
    } else {
        handler();
    }
}

// Connects a handler of the window so that what it throws is shown, not thrown into the
// event loop.
template <typename Sender, typename Signal, typename Handler>
void ConnectGuarded(Sender* sender, Signal signal, QWidget* window, Handler handler) {
    QObject::connect(sender, signal, window,
                     [window, handler = std::move(handler)](auto... arguments) -> void {
                         RunGuarded(window, [&] { CallHandler(handler, arguments...); });
                     });
}

} // namespace

TfrmModule::TfrmModule(uprovia::StationSettings& settings, Options options, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      settings_(settings), listPorts_(uprovia::SystemPortChoices) {
    setObjectName(QStringLiteral("frmModule"));
    CreateControls();
    CreateMenus();
    LockMenuBarHeight();
    layout()->setSizeConstraint(QLayout::SetFixedSize); // client 521 x 359 plus the menu bar
    inputGate_ = new InputGate(this);

    ConnectGuarded(btnSelect, &QPushButton::clicked, this, [this](bool) { btnSelectClick(); });
    ConnectGuarded(btnConnect, &QPushButton::clicked, this, [this](bool) { btnConnectClick(); });
    ConnectGuarded(btnAuto, &QPushButton::clicked, this, [this](bool) { btnAutoClick(); });
    ConnectGuarded(tmrBusy, &QTimer::timeout, this, [this] { tmrBusyTimer(); });
    ConnectGuarded(tmrNote, &QTimer::timeout, this, [this] { tmrNoteTimer(); });
    ConnectGuarded(sbID, &QScrollBar::valueChanged, this,
                   [this](int position) { sbIDChange(position); });
    cmbPort->setDropDownHandler([this] { cmbPortDropDown(); });
    ConnectGuarded(mnuExit, &QAction::triggered, this, [this](bool) { mnuExitClick(); });
    ConnectGuarded(mnuSeveral, &QAction::triggered, this, [this](bool) {
        if (openSeveralDevices_) {
            openSeveralDevices_();
        }
    });
    ConnectGuarded(mnuAbout, &QAction::triggered, this, [this](bool) { mnuAboutClick(); });
    ConnectGuarded(mnuEnglish, &QAction::triggered, this,
                   [this](bool) { SelectLanguage(uprovia::kEnglish); });
    ConnectGuarded(mnuSimplified, &QAction::triggered, this,
                   [this](bool) { SelectLanguage(uprovia::kSimplified); });
    ConnectGuarded(mnuTraditional, &QAction::triggered, this,
                   [this](bool) { SelectLanguage(uprovia::kTraditional); });
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        ConnectGuarded(enter, &QShortcut::activated, this, [this] { EnterPressed(); });
    }

    tones_ = new TonePlayer(this);
    store_ = std::make_unique<RememberingStore>(settings_);
    view_ = std::make_unique<WindowStepView>(
        this, static_cast<uprovia::StepView&>(*this),
        [this](int hz, int ms, std::function<void()> done) { tones_->play(hz, ms, done); });
    runner_ = std::make_unique<StepRunner>(*view_, *store_, options.trace);

    FormCreate(options);
}

TfrmModule::~TfrmModule() {
    runner_.reset(); // the worker stops before the view and the store it calls go away
}

bool TfrmModule::acceptsInput() const {
    return !inputGate_->isShut();
}

void TfrmModule::setStepThreadHook(std::function<void()> hook) {
    view_->setCallHook(std::move(hook));
}

// The menu bar keeps one height in every language, so the window keeps its size: the client
// area stays 521 x 359 and the window where it was centred. The bar takes the system's font, as
// window menus do, not the language font of the controls.
void TfrmModule::LockMenuBarHeight() {
    QMenuBar* bar = menuBar();
    QFont systemFont = QApplication::font(bar);
    systemFont.setResolveMask(QFont::AllPropertiesResolved); // not the window's font
    bar->setFont(systemFont);
    int tallest = 0;
    for (int language = 0; language < uprovia::kLanguageCount; ++language) {
        mnuFile->setTitle(TextTable(kRowFileMenu, language));
        mnuLanguage->setTitle(TextTable(kRowLanguageMenu, language));
        tallest = std::max(tallest, bar->sizeHint().height());
    }
    bar->setFixedHeight(tallest);
}

// Enter clicks the focused step button, and step 2 from anywhere else: the default button
// yields to the focused one, as in a dialog.
void TfrmModule::EnterPressed() {
    if (stepRunning_) {
        return;
    }
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    QPushButton* target = focused != nullptr && focused->isEnabled() ? focused : btnConnect;
    if (target->isEnabled()) {
        target->animateClick();
    }
}

QString TfrmModule::Text(int row) const {
    return TextTable(row, languageIndex_);
}

void TfrmModule::FormCreate(const Options& options) {
    const uprovia::StoredSettings stored = settings_.LoadSettings();
    link_ = stored.link;
    languageIndex_ = stored.languageIndex;
    languageName_ = stored.languageName;

    commandLinePort_ = options.portName;
    FillPortList(commandLinePort_.isEmpty() ? link_.ComPortName : commandLinePort_);
    const int line = cmbBaudrate->findText(link_.ComBaudRate);
    if (line >= 0) {
        cmbBaudrate->setCurrentIndex(line);
    }
    edIP->setText(link_.NetIP);
    edPort->setText(link_.NetPort);
    pcPort->setCurrentWidget(stored.linkKind() == uprovia::LinkKind::Serial ? tsCom : tsNet);

    fileStart_ = options.filePath;
    image_.reset();

    // Centred on the screen it opens on.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TfrmModule::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only the first showing applies the texts; restoring from the task bar does not.
    if (!shown_) {
        shown_ = true;
        RunGuarded(this, [this] { FormShow(); });
    }
}

void TfrmModule::closeEvent(QCloseEvent* event) {
    // The operator's close (the title bar, the window system's keys) waits for a running step:
    // it owns the link and ends on its own time-outs. The application's quit (its session
    // ending, a signal) closes the window anyway; the step then stops at its next pause when
    // the window goes.
    if (stepRunning_ && event->spontaneous()) {
        event->ignore();
        // A silent refusal would look like a hang.
        lblBusyNote->setText(Text(uprovia::kRowStepRunningCloseRefused));
        lblBusyNote->show();
        return;
    }
    QMainWindow::closeEvent(event);
}

// The names the system lists now, and the --port name where it is missing; `selected` is
// selected where the list holds it, otherwise the first name.
void TfrmModule::FillPortList(const QString& selected) {
    QStringList ports = listPorts_();
    if (!commandLinePort_.isEmpty() && !ports.contains(commandLinePort_)) {
        ports.prepend(commandLinePort_);
    }
    cmbPort->clear();
    cmbPort->addItems(ports);
    cmbPort->setCurrentIndex(uprovia::PortChoiceIndex(ports, selected));
}

// A USB adapter plugged in after start-up shows up the next time the list drops down. The
// name in the box stays, picked or typed, even when the system no longer lists it.
void TfrmModule::cmbPortDropDown() {
    const QString current = cmbPort->currentText();
    FillPortList(current);
    if (!current.isEmpty() && cmbPort->currentText() != current) {
        cmbPort->insertItem(0, current);
        cmbPort->setCurrentIndex(0);
    }
}

void TfrmModule::FormShow() {
    setFont(LanguageFont(languageIndex_));
    // The Port and Speed boxes keep their height in every language: their text fits them.
    FitFontToEditField(*cmbPort, font());
    FitFontToEditField(*cmbBaudrate, font());
    mnuEnglish->setChecked(languageIndex_ == uprovia::kEnglish);
    mnuSimplified->setChecked(languageIndex_ == uprovia::kSimplified);
    mnuTraditional->setChecked(languageIndex_ == uprovia::kTraditional);

    setWindowTitle(Text(kRowCaption));
    pnMsg->setText(Text(kRowSelectFile));
    pcPort->setTabText(pcPort->indexOf(tsNet), Text(kRowNetPage));
    pcPort->setTabText(pcPort->indexOf(tsCom), Text(kRowComPage));
    lblPort->setText(Text(kRowPort));
    lblNetPort->setText(Text(kRowPort));
    lblSpeed->setText(Text(kRowSpeed));
    lblDevice->setText(Text(kRowDevice) + QLatin1Char(':'));
    btnSelect->setText(Text(kRowSelectButton));
    btnConnect->setText(Text(kRowConnectButton));
    btnAuto->setText(Text(kRowUpgradeButton));
    mnuLanguage->setTitle(Text(kRowLanguageMenu));
    mnuFile->setTitle(Text(kRowFileMenu));
    mnuExit->setText(Text(kRowExitMenu));
    mnuSeveral->setText(Text(uprovia::kRowSeveralDevicesMenu));
    mnuAbout->setText(Text(kRowAboutMenu));

    // Each language is offered under its own name, whatever the current one.
    mnuEnglish->setText(TextTable(kRowLanguageItems, uprovia::kEnglish));
    mnuSimplified->setText(TextTable(kRowLanguageItems, uprovia::kSimplified));
    mnuTraditional->setText(TextTable(kRowLanguageItems, uprovia::kTraditional));

    tmrNote->start();
}

void TfrmModule::SelectLanguage(int languageIndex) {
    languageIndex_ = languageIndex;
    languageName_ = uprovia::LanguageName(languageIndex);
    settings_.SaveLanguage(languageName_); // a failure only loses the choice for the next run
    FormShow();
    if (languageChanged_) {
        languageChanged_(languageIndex_);
    }
}

void TfrmModule::ShowMessage(const QString& objectName, int textRow, int captionRow) {
    // Application-modal, but not a nested event loop: the window keeps painting under it.
    auto* box = new QMessageBox(QMessageBox::NoIcon, Text(captionRow), Text(textRow),
                                QMessageBox::Ok, this);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

void TfrmModule::tmrNoteTimer() {
    tmrNote->stop();
    ShowMessage(QStringLiteral("noteBox"), kRowNoteText, kRowNoteCaption);
}

void TfrmModule::mnuAboutClick() {
    ShowMessage(QStringLiteral("aboutBox"), kRowAboutText, kRowAboutCaption);
}

void TfrmModule::mnuExitClick() {
    close();
}

void TfrmModule::sbIDChange(int position) {
    pnSetID->setText(QString::asprintf("%04d", position));
}

void TfrmModule::tmrBusyTimer() {
    if (busyTag_ == 1) {
        busyTag_ = 0;
        shComm->setBrushColour(kBlinkYellow);
    } else {
        busyTag_ = 1;
        shComm->setBrushColour(kBlinkRed);
    }
}

void TfrmModule::SetBusy(bool on) {
    if (on) {
        tmrBusy->start();
    } else {
        tmrBusy->stop();
    }
}

QString TfrmModule::DefaultChooseFile(const QString& startPath) {
    const QFileInfo start(startPath);
    if (start.isDir()) {
        dlgLoad->setDirectory(start.absoluteFilePath());
    } else if (!startPath.isEmpty()) {
        dlgLoad->setDirectory(start.absolutePath());
        dlgLoad->selectFile(start.fileName());
    }
    const bool accepted = dlgLoad->exec() == QDialog::Accepted;
    HideCompletionPopups();
    if (!accepted || dlgLoad->selectedFiles().isEmpty()) {
        return {};
    }
    return dlgLoad->selectedFiles().constFirst();
}

// A path typed into the dialog and accepted with Enter leaves the name completer's popup open
// when the dialog goes; over the window it would take the next click.
void TfrmModule::HideCompletionPopups() {
    for (const QCompleter* completer : dlgLoad->findChildren<QCompleter*>()) {
        if (QAbstractItemView* popup = completer->popup(); popup != nullptr && popup->isVisible()) {
            popup->hide();
        }
    }
}

void TfrmModule::setStepsRefused(int why) {
    if (why >= 0 && stepsRefusedWhy_ < 0) {
        statusBeforeRefusal_ = pnMsg->text();
    } else if (why < 0 && stepsRefusedWhy_ >= 0 && pnMsg->text() == Text(stepsRefusedWhy_)) {
        pnMsg->setText(statusBeforeRefusal_);
    }
    stepsRefusedWhy_ = why;
}

void TfrmModule::forgetConnectedDevice() {
    if (image_ == nullptr) {
        return; // no connected device: the status says something else worth keeping
    }
    image_.reset();
    firmware_.reset();
    btnAuto->setEnabled(false);
    pnMsg->setText(Text(kRowConnectButton));
    pnMsg->setToolTip({});
}

bool TfrmModule::StepsRefused() {
    if (stepsRefusedWhy_ < 0) {
        return false;
    }
    pnMsg->setText(Text(stepsRefusedWhy_));
    return true;
}

void TfrmModule::setOtherWindowFile(const QString& path) {
    otherWindowFile_ = path;
    pnFile->setToolTip(path.isEmpty()
                           ? filePath_
                           : filePath_ + u'\n' + Text(uprovia::kRowMainOtherFileThere).arg(path));
}

void TfrmModule::btnSelectClick() {
    if (StepsRefused()) {
        return;
    }
    // Undo what the previous file's catalogue row hid or locked.
    pnID->show();
    pnSpeed->show();
    pnSpeed->setEnabled(true);

    const QString path = chooseFile_ ? chooseFile_(fileStart_) : DefaultChooseFile(fileStart_);
    if (path.isEmpty()) {
        return; // cancelled: nothing else changes
    }
    fileStart_ = path;
    pbProgram->setValue(0);
    pbVerify->setValue(0);
    filePath_ = path;
    pnFile->setText(path);
    setOtherWindowFile(otherWindowFile_); // the tooltip: long paths are cut in the panel
    if (fileChosen_) {
        fileChosen_();
    }
    // A new file needs a new connect before step 3: the image of the old one must not be sent.
    image_.reset();
    firmware_.reset();
    btnAuto->setEnabled(false);

    const std::optional<QByteArray> header = uprovia::ReadHeaderText(path);
    if (!header) {
        // Nothing to connect with: say so now instead of failing at step 2.
        pnMsg->setText(Text(kRowLoadFileError));
        btnConnect->setEnabled(false);
        return;
    }
    pnMsg->setText(Text(kRowConnectButton));
    btnConnect->setEnabled(true);
    headerText_ = *header;
    pnFileVer->setText(QString::fromLatin1(*header));
    pcPort->setTabVisible(pcPort->indexOf(tsNet), true);

    const uprovia::CatalogueRow* row = uprovia::FindCatalogueRow(*header);
    if (row == nullptr) {
        return; // the device kind of the last recognised file stays
    }
    if (row->hideDeviceId) {
        pnID->hide();
    }
    if (row->lockLineSettings) {
        pnSpeed->setEnabled(false);
    }
    if (row->forceLine115200n) {
        const QString line = QString::fromLatin1(uprovia::kForcedCatalogueLine);
        const int index = cmbBaudrate->findText(line);
        if (index >= 0) {
            cmbBaudrate->setCurrentIndex(index);
        } else {
            cmbBaudrate->setEditText(line);
        }
    }
    if (row->serialOnly) {
        pcPort->setCurrentWidget(tsCom);
        pcPort->setTabVisible(pcPort->indexOf(tsNet), false);
    }
    deviceTypeCode_ = QString::fromLatin1(row->code);
}

uprovia::StepInputs TfrmModule::GatherInputs() const {
    uprovia::StepInputs inputs;
    const bool serial = pcPort->currentWidget() == tsCom;
    inputs.kind = serial ? uprovia::LinkKind::Serial : uprovia::LinkKind::Tcp;
    // The page in use gives its values; the other page's stay as last stored.
    inputs.settings = link_;
    if (serial) {
        inputs.settings.ComPortName = cmbPort->currentText();
        inputs.settings.ComBaudRate = cmbBaudrate->currentText();
    } else {
        inputs.settings.NetIP = edIP->text();
        inputs.settings.NetPort = edPort->text();
    }
    inputs.deviceId = pnSetID->text().toInt();
    inputs.filePath = filePath_;
    inputs.headerText = headerText_;
    inputs.deviceTypeCode = deviceTypeCode_;
    return inputs;
}

void TfrmModule::StartStep() {
    stepRunning_ = true;
    pnMsg->setToolTip({}); // a detail belongs to the step that left it
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // No control or menu takes input while the step runs, yet nothing is disabled: the status,
    // the bars and the counters keep their colours while the operator watches them.
    inputGate_->shut();
    pbProgram->setValue(0);
    pbVerify->setValue(0);
}

void TfrmModule::EndStep() {
    QApplication::restoreOverrideCursor();
    inputGate_->open();
    lblBusyNote->hide();
    stepRunning_ = false;
    if (stepFinished_) {
        stepFinished_();
    }
}

// A step that threw has ended without its own end: stop the blinking, show it failed and say
// why. A connect that threw connected nothing, so step 3 stays refused.
void TfrmModule::StepThrew(const QString& message) {
    SetBusy(false);
    shComm->setBrushColour(kBlinkRed);
    ShowErrorBox(this, message);
}

void TfrmModule::btnConnectClick() {
    if (stepRunning_ || StepsRefused()) {
        return;
    }
    const uprovia::StepInputs inputs = GatherInputs();
    const ConnectedLink link{inputs.kind, inputs.settings};
    auto takeSaved = [this] {
        if (const std::optional<uprovia::LinkSettings> saved = store_->takeSaved()) {
            link_ = *saved;
        }
    };
    StartStep();
    runner_->startConnect(
        inputs,
        [this, inputs, link, takeSaved](uprovia::ConnectResult result) {
            RunGuarded(this, [&] {
                RecordStep(inputs, &result, nullptr, result.image ? &*result.image : nullptr);
                takeSaved();
                // Step 3 only with a device that answered and an image that loaded.
                const bool ready = result.outcome == uprovia::ConnectOutcome::Connected &&
                                   result.image.has_value();
                image_ =
                    ready ? std::make_shared<const uprovia::FirmwareImage>(std::move(*result.image))
                          : nullptr;
                firmware_ = ready ? result.firmware : nullptr;
                connectedDeviceText_ = result.deviceText;
                connectedLink_ = link;
                btnAuto->setEnabled(ready);
                pnMsg->setToolTip(result.detail); // what failed, beside the status text
            });
            EndStep();
        },
        [this, takeSaved](const QString& message) {
            RunGuarded(this, [&] {
                takeSaved();
                image_.reset();
                btnAuto->setEnabled(false);
                StepThrew(message);
            });
            EndStep();
        });
}

void TfrmModule::btnAutoClick() {
    if (stepRunning_ || image_ == nullptr || StepsRefused()) {
        return;
    }
    // The device the connect brought into its loader, on the link it was reached by; the
    // link controls may have changed since.
    uprovia::StepInputs inputs = GatherInputs();
    inputs.kind = connectedLink_.kind;
    inputs.settings = connectedLink_.settings;
    StartStep();
    runner_->startUpgrade(
        inputs, image_,
        [this, inputs](const uprovia::UpgradeResult& result) {
            RecordStep(inputs, nullptr, &result, image_.get());
            pnMsg->setToolTip(result.detail);
            EndStep(); // step 3 may be repeated without reconnecting: btnAuto stays as it was
        },
        [this](const QString& message) {
            RunGuarded(this, [&] { StepThrew(message); });
            EndStep();
        });
}

void TfrmModule::RecordStep(const uprovia::StepInputs& inputs,
                            const uprovia::ConnectResult* connect,
                            const uprovia::UpgradeResult* upgrade,
                            const uprovia::FirmwareImage* image) {
    if (report_ == nullptr) {
        return;
    }
    // The facts of the read whose bytes the device got (or was to get); a connect that never
    // came to read the file records the file as it is now.
    const std::shared_ptr<const uprovia::FirmwareSnapshot> firmware =
        connect != nullptr ? connect->firmware : firmware_;
    const uprovia::FileFacts file =
        firmware != nullptr ? uprovia::FactsOf(*firmware)
                            : uprovia::ReadFileFacts(inputs.filePath, inputs.headerText);
    // Each step the operator starts is a run of its own: a connect, and every upgrade after it
    // (step 3 may be repeated without reconnecting), each with a new ID.
    uprovia::RecordSource source = uprovia::StationRecordSource(
        QStringLiteral("uprovia"), QApplication::applicationVersion(), languageIndex_);
    source.runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString problem;
    const bool written = report_->append(
        uprovia::RecordLine(source,
                            {.inputs = &inputs,
                             .file = &file,
                             .connect = connect,
                             .upgrade = upgrade,
                             .image = image,
                             .deviceText = connect != nullptr ? QByteArray() : connectedDeviceText_,
                             .notStarted = nullptr}),
        &problem);
    if (!written) {
        SayRecordLost(problem);
    }
}

void TfrmModule::SayRecordLost(const QString& problem) {
    const QString where = QStringLiteral("\"%1\": %2").arg(report_->path(), problem);
    std::fprintf(stderr, "uprovia: cannot write the record to the report file %s\n",
                 qUtf8Printable(where));
    // Application-modal without a nested event loop, as the window's other notes.
    auto* box =
        new QMessageBox(QMessageBox::Warning, Text(kRowCaption),
                        Text(uprovia::kRowReportRecordLost) + QStringLiteral("\n\n") + where,
                        QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("reportFailedBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

// StepView on the window's thread.

void TfrmModule::showStatus(int row, const QString& suffix) {
    pnMsg->setText(Text(row) + suffix);
}

void TfrmModule::setIndicator(Indicator colour) {
    shComm->setBrushColour(colour == Indicator::Yellow ? kBlinkYellow : kBlinkRed);
}

// A bar's maximum is set just before its first block: the bar starts over at 0 of the new
// maximum, as the command line reports it. (QProgressBar alone would keep an old position, or
// clear the bar when that position lies beyond the new maximum.)
void TfrmModule::setProgressMaximum(ProgressBar bar, int maximum) {
    QProgressBar* progress = bar == ProgressBar::Program ? pbProgram : pbVerify;
    progress->setRange(0, maximum);
    progress->setValue(0);
}

void TfrmModule::setProgress(ProgressBar bar, int position) {
    (bar == ProgressBar::Program ? pbProgram : pbVerify)->setValue(position);
}

void TfrmModule::setCounter(Counter counter, int value) {
    CaptionPanel* panel = counter == Counter::Erase     ? pnEErr
                          : counter == Counter::Program ? pnPErr
                                                        : pnVErr;
    panel->setText(QString::number(value));
}

void TfrmModule::showDevice(const QByteArray& text) {
    pnDevice->setText(QString::fromLatin1(text));
}

void TfrmModule::playTone(int hz, int ms) {
    // The worker's view waits for the end itself; here the tone only starts.
    tones_->play(hz, ms, [] {});
}

void TfrmModule::setUpgradeEnabled(bool enabled) {
    btnAuto->setEnabled(enabled);
}
