#include "window/frm_fleet.h"

#include "app/port_list.h"
#include "app/text_table.h"
#include "device_run/device_record.h"
#include "firmware/device_catalogue.h"
#include "firmware/firmware_snapshot.h"
#include "firmware/header.h"
#include "fleet/run_plan.h"
#include "fleet/target_list.h"
#include "report/file_facts.h"
#include "report/report_file.h"
#include "report/run_record.h"
#include "report/step_ends.h"
#include "station/step_view.h"
#include "window/drop_down_combo_box.h"
#include "window/fleet_run.h"
#include "window/handler_guard.h"
#include "window/tone_player.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextDocument>
#include <QUrl>

#include <cstdio>
#include <type_traits>

using uprovia::DevicePhase;
using uprovia::DeviceProgress;
using uprovia::DeviceRun;
using uprovia::FleetTarget;
using uprovia::LinkKind;
using uprovia::TargetRow;
using uprovia::TextTable;

namespace {

// Columns of tblTargets.
enum TargetColumn { kTargetKind = 0, kTargetLink, kTargetIds, kTargetLine, kTargetProblem };
// Columns of tblDevices.
enum DeviceColumn {
    kDeviceTarget = 0,
    kDeviceId,
    kDeviceModel,
    kDeviceState,
    kDeviceResult,
    kDeviceRetries,
    kDeviceSeconds,
};

const QColor kResultOk(255, 255, 0);
const QColor kResultFailed(255, 0, 0);

// A tooltip that shows the text as it is: a detail that happens to look like markup is
// escaped, never rendered.
QString PlainToolTip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

QTableWidgetItem* Cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

template <typename Handler> void Guarded(QPushButton* button, QWidget* window, Handler handler) {
    QObject::connect(button, &QPushButton::clicked, window,
                     [window, handler = std::move(handler)](bool) { RunGuarded(window, handler); });
}

} // namespace

TfrmFleet::TfrmFleet(Options options, QWidget* parent)
    : QMainWindow(parent), options_(options), listPorts_(uprovia::SystemPortChoices) {
    setObjectName(QStringLiteral("frmFleet"));
    CreateControls();
    tones_ = new TonePlayer(this);
    openFolder_ = [](const QString& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };

    Guarded(btnFleetSelect, this, [this] { btnFleetSelectClick(); });
    Guarded(btnAddPort, this, [this] { btnAddPortClick(); });
    Guarded(btnAddAddress, this, [this] { btnAddAddressClick(); });
    Guarded(btnRemoveTarget, this, [this] { btnRemoveTargetClick(); });
    Guarded(btnImport, this, [this] { btnImportClick(); });
    Guarded(btnExport, this, [this] { btnExportClick(); });
    Guarded(btnStart, this, [this] { btnStartClick(); });
    Guarded(btnStop, this, [this] { btnStopClick(); });
    Guarded(btnRunFailed, this, [this] { btnRunFailedClick(); });
    Guarded(btnOpenFolder, this, [this] { btnOpenFolderClick(); });
    static_cast<DropDownComboBox*>(cmbFleetPort)->setDropDownHandler([this] {
        const QString current = cmbFleetPort->currentText();
        cmbFleetPort->clear();
        cmbFleetPort->addItems(listPorts_());
        cmbFleetPort->setEditText(current);
    });
    // A refusal goes stale once the rows change.
    connect(tblTargets, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() != kTargetProblem && !running()) {
            static_cast<void>(CheckRows());
        }
    });

    setFile({});
    setPortLister(uprovia::SystemPortChoices);
    setLanguage(0);
    resize(minimumSizeHint().expandedTo(QSize(minimumWidth(), 560)));
}

TfrmFleet::~TfrmFleet() {
    run_.reset(); // its thread ends before the rows it reports to go
}

QString TfrmFleet::Text(int row) const {
    return TextTable(row, languageIndex_);
}

// A button's text as a dialog's caption: without its mnemonic, "(&I)" or "&".
QString TfrmFleet::Caption(int row) const {
    static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)|&"));
    return Text(row).remove(mnemonic);
}

void TfrmFleet::setLanguage(int languageIndex) {
    languageIndex_ = languageIndex;
    ApplyTexts();
    for (std::size_t index = 0; index < devices_.size(); ++index) {
        ShowDevice(index);
    }
    ShowSummary();
    ShowTitle();
    lblReport->setText(options_.report != nullptr
                           ? Text(uprovia::kRowFleetReportPath).arg(options_.report->path())
                           : Text(uprovia::kRowFleetNoReport));
    btnOpenFolder->setEnabled(options_.report != nullptr);
    setFile(file_);
}

void TfrmFleet::setPortLister(PortLister lister) {
    listPorts_ = std::move(lister);
    const QString current = cmbFleetPort->currentText();
    cmbFleetPort->clear();
    cmbFleetPort->addItems(listPorts_());
    if (!current.isEmpty()) {
        cmbFleetPort->setEditText(current);
    }
}

void TfrmFleet::setFile(const FleetFile& file) {
    file_ = file;
    pnFleetFile->setText(file.path);
    pnFleetFile->setToolTip(file.path);
    if (file.path.isEmpty()) {
        pnFleetHeader->clear();
    } else if (file.headerText.isEmpty()) {
        pnFleetHeader->setText(Text(9)); // "Load firmware file error!"
    } else {
        pnFleetHeader->setText(QString::fromLatin1(file.headerText) + QStringLiteral("   ") +
                               (file.deviceTypeCode.isEmpty()
                                    ? Text(15) // "Firmware file type error!"
                                    : Text(uprovia::kRowFleetKind).arg(file.deviceTypeCode)));
    }
    if (!running()) {
        static_cast<void>(CheckRows());
    }
}

// Step 1's rules: a header that cannot be read refuses the file; a header of no known kind
// shows it, and the run is refused until a file of a known kind is chosen.
void TfrmFleet::btnFleetSelectClick() {
    QString path;
    if (chooseFile_) {
        path = chooseFile_(file_.path);
    } else {
        path = QFileDialog::getOpenFileName(this, Text(1), file_.path,
                                            QStringLiteral("Firmware files (*.QLB)"));
    }
    if (!path.isEmpty()) {
        selectFile(path);
    }
}

void TfrmFleet::selectFile(const QString& path) {
    FleetFile chosen;
    chosen.path = path;
    if (const std::optional<QByteArray> header = uprovia::ReadHeaderText(path)) {
        chosen.headerText = *header;
        if (const uprovia::CatalogueRow* row = uprovia::FindCatalogueRow(*header)) {
            chosen.deviceTypeCode = QString::fromLatin1(row->code);
        }
    }
    setFile(chosen);
}

std::vector<TargetRow> TfrmFleet::targetRows() const {
    std::vector<TargetRow> rows;
    for (int row = 0; row < tblTargets->rowCount(); ++row) {
        auto text = [&](int column) {
            const QTableWidgetItem* item = tblTargets->item(row, column);
            return item == nullptr ? QString() : item->text();
        };
        const QTableWidgetItem* kind = tblTargets->item(row, kTargetKind);
        rows.push_back({.kind = kind != nullptr && kind->data(Qt::UserRole).toInt() == 1
                                    ? LinkKind::Tcp
                                    : LinkKind::Serial,
                        .link = text(kTargetLink),
                        .ids = text(kTargetIds),
                        .line = text(kTargetLine)});
    }
    return rows;
}

void TfrmFleet::setTargetRows(const std::vector<TargetRow>& rows) {
    tblTargets->setRowCount(0);
    for (const TargetRow& row : rows) {
        AddTargetRow(row);
    }
    static_cast<void>(CheckRows());
}

void TfrmFleet::AddTargetRow(const TargetRow& target) {
    const QSignalBlocker quiet(tblTargets);
    const int row = tblTargets->rowCount();
    tblTargets->insertRow(row);
    const bool serial = target.kind == LinkKind::Serial;
    QTableWidgetItem* kind = Cell(Text(serial ? 32 : 33)); // "COM", "NET"
    kind->setData(Qt::UserRole, serial ? 0 : 1);
    tblTargets->setItem(row, kTargetKind, kind);
    tblTargets->setItem(row, kTargetLink, new QTableWidgetItem(target.link));
    tblTargets->setItem(row, kTargetIds, new QTableWidgetItem(target.ids));
    QTableWidgetItem* line = serial ? new QTableWidgetItem(target.line) : Cell(QString());
    tblTargets->setItem(row, kTargetLine, line);
    tblTargets->setItem(row, kTargetProblem, Cell(QString()));
}

void TfrmFleet::btnAddPortClick() {
    AddTargetRow({.kind = LinkKind::Serial,
                  .link = cmbFleetPort->currentText().trimmed(),
                  .ids = edFleetIds->text().trimmed(),
                  .line = cmbFleetLine->currentText().trimmed()});
    static_cast<void>(CheckRows());
}

void TfrmFleet::btnAddAddressClick() {
    AddTargetRow({.kind = LinkKind::Tcp,
                  .link = edFleetAddress->text().trimmed(),
                  .ids = edFleetIds->text().trimmed(),
                  .line = {}});
    static_cast<void>(CheckRows());
}

void TfrmFleet::btnRemoveTargetClick() {
    const int row = tblTargets->currentRow();
    if (row >= 0) {
        tblTargets->removeRow(row);
        static_cast<void>(CheckRows());
    }
}

bool TfrmFleet::importTargets(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Note(QStringLiteral("%1: %2").arg(path, file.errorString()));
        return false;
    }
    const uprovia::TargetListRead read =
        uprovia::ReadTargetList(QString::fromUtf8(file.readAll()), path);
    if (!read.problem.isEmpty()) {
        Note(read.problem);
        return false;
    }
    setTargetRows(uprovia::TargetRowsFromList(read.targets, cmbFleetLine->currentText()));
    return true;
}

bool TfrmFleet::exportTargets(const QString& path) {
    QFile file(path);
    const QByteArray text = uprovia::TargetListText(targetRows()).toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
        file.write(text) != text.size() || !file.flush()) {
        Note(QStringLiteral("%1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

void TfrmFleet::btnImportClick() {
    const QString path =
        chooseList_ ? chooseList_(false)
                    : QFileDialog::getOpenFileName(this, Caption(uprovia::kRowFleetImport));
    if (!path.isEmpty()) {
        importTargets(path);
    }
}

void TfrmFleet::btnExportClick() {
    const QString path =
        chooseList_ ? chooseList_(true)
                    : QFileDialog::getSaveFileName(this, Caption(uprovia::kRowFleetExport));
    if (!path.isEmpty()) {
        exportTargets(path);
    }
}

std::optional<std::vector<FleetTarget>> TfrmFleet::CheckRows() {
    const std::vector<TargetRow> rows = targetRows();
    const uprovia::CatalogueRow* kind = uprovia::FindCatalogueRowOfKind(file_.deviceTypeCode);
    const uprovia::ResolvedRows resolved = uprovia::ResolveTargetRows(rows, kind);
    const QSignalBlocker quiet(tblTargets);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        QTableWidgetItem* problem = tblTargets->item(static_cast<int>(row), kTargetProblem);
        // Without a file there is nothing to judge the rows by yet: no refusal is shown.
        const QString why = file_.path.isEmpty() ? QString() : resolved.problems[row];
        problem->setText(why);
        problem->setToolTip(PlainToolTip(why));
        problem->setForeground(QColor(192, 0, 0));
    }
    if (resolved.refused() || kind == nullptr) {
        return std::nullopt;
    }
    return resolved.targets;
}

void TfrmFleet::Note(const QString& text) {
    lblFleetNote->setText(text);
    lblFleetNote->setVisible(!text.isEmpty());
}

// A record that could not be written is said once a run, in a note that does not hold the run.
void TfrmFleet::SayRecordLost(const QString& problem) {
    const QString where =
        QStringLiteral("\"%1\": %2")
            .arg(options_.report != nullptr ? options_.report->path() : QString(), problem);
    std::fprintf(stderr, "uprovia: cannot write the record to the report file %s\n",
                 qUtf8Printable(where));
    if (recordLostSaid_) {
        return;
    }
    recordLostSaid_ = true;
    auto* box =
        new QMessageBox(QMessageBox::Warning, Caption(uprovia::kRowSeveralDevicesCaption),
                        Text(uprovia::kRowReportRecordLost) + QStringLiteral("\n\n") + where,
                        QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("reportFailedBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->show();
}

void TfrmFleet::btnStartClick() {
    if (running()) {
        return;
    }
    if (mainStepRunning_ && mainStepRunning_()) {
        Note(Text(uprovia::kRowFleetMainStepRunning));
        return;
    }
    if (file_.path.isEmpty() || file_.deviceTypeCode.isEmpty()) {
        Note(Text(uprovia::kRowFleetNoFile));
        return;
    }
    if (tblTargets->rowCount() == 0) {
        Note(Text(uprovia::kRowFleetNoTargets));
        return;
    }
    if (!CheckRows()) {
        Note(Text(uprovia::kRowFleetRowsRefused));
        return;
    }
    StartRun(uprovia::GivenTargetsOfRows(targetRows()).targets);
}

void TfrmFleet::btnRunFailedClick() {
    if (running() || runs_.empty()) {
        return;
    }
    if (mainStepRunning_ && mainStepRunning_()) {
        Note(Text(uprovia::kRowFleetMainStepRunning));
        return;
    }
    std::vector<uprovia::GivenTarget> again;
    for (const std::size_t index : uprovia::NotUpgraded(runs_)) {
        again.push_back(uprovia::AsGiven(devices_[index]));
    }
    if (!again.empty()) {
        StartRun(std::move(again));
    }
}

void TfrmFleet::btnStopClick() {
    if (run_) {
        run_->stop(); // as Ctrl-C does: every device in a step stays in its loader
    }
}

void TfrmFleet::btnOpenFolderClick() {
    if (options_.report != nullptr) {
        openFolder_(QFileInfo(options_.report->path()).absolutePath());
    }
}

void TfrmFleet::StartRun(std::vector<uprovia::GivenTarget> targets) {
    Note({});
    // The file is read once for the whole run: every device is sent these bytes, under the
    // header shown since it was chosen, and every record carries their hash.
    const std::shared_ptr<const uprovia::FirmwareSnapshot> firmware =
        uprovia::ReadFirmwareSnapshot(file_.path, file_.deviceTypeCode);
    if (!firmware->image || firmware->header != file_.headerText) {
        Note(Text(9)); // "Load firmware file error!"
        lblFleetNote->setToolTip(
            firmware->image
                ? QStringLiteral("the file's header is now \"%1\", not \"%2\" as when it "
                                 "was chosen")
                      .arg(QString::fromLatin1(firmware->header),
                           QString::fromLatin1(file_.headerText))
                : QStringLiteral("the file \"%1\" cannot be read as firmware of kind %2")
                      .arg(file_.path, file_.deviceTypeCode));
        return;
    }
    lblFleetNote->setToolTip({});
    // The run goes through the same checks as the command line's, whichever button started it.
    uprovia::PlanRequest request;
    request.common.filePath = file_.path;
    request.common.headerText = file_.headerText;
    request.common.deviceTypeCode = file_.deviceTypeCode;
    request.common.firmware = firmware;
    request.targets = std::move(targets);
    uprovia::PlanResult planned = uprovia::BuildRunPlan(request);
    if (!planned.plan) {
        Note(uprovia::DescribeRefusal(planned.refusals.front(), planned.targets));
        return;
    }
    devices_ = planned.plan->targets();
    const std::size_t count = devices_.size();
    progress_.assign(count, DeviceProgress{});
    runs_.assign(count, DeviceRun{});
    ended_.assign(count, false);
    lineStopped_.assign(count, QString());
    models_.assign(count, QByteArray());

    tblDevices->setRowCount(0);
    tblDevices->setRowCount(static_cast<int>(count));
    for (std::size_t index = 0; index < count; ++index) {
        const int row = static_cast<int>(index);
        tblDevices->setItem(row, kDeviceTarget, Cell(uprovia::LinkName(devices_[index])));
        tblDevices->setItem(row, kDeviceId, Cell(QString::number(devices_[index].deviceId)));
        for (const int column :
             {kDeviceModel, kDeviceState, kDeviceResult, kDeviceRetries, kDeviceSeconds}) {
            tblDevices->setItem(row, column, Cell(QString()));
        }
        auto* bar = new QProgressBar(tblDevices);
        bar->setObjectName(QStringLiteral("pbDevice%1").arg(index));
        bar->setAlignment(Qt::AlignCenter);
        tblDevices->setCellWidget(row, kDeviceState, bar);
        ShowDevice(index);
    }

    for (QWidget* input :
         std::initializer_list<QWidget*>{btnFleetSelect, btnAddPort, btnAddAddress, btnRemoveTarget,
                                         btnImport, btnStart, btnRunFailed}) {
        input->setEnabled(false);
    }
    tblTargets->setEditTriggers(QAbstractItemView::NoEditTriggers);
    btnStop->setEnabled(true);

    FleetRun::Events events;
    events.started = [this](std::size_t index) {
        progress_[index] = progress_[index].started();
        ShowDevice(index);
    };
    events.status = [this](std::size_t index, int row) {
        progress_[index] = progress_[index].afterStatus(row);
        ShowDevice(index);
    };
    events.maximum = [this](std::size_t index, uprovia::ProgressBar bar, int maximum) {
        progress_[index] = progress_[index].afterMaximum(bar, maximum);
        ShowDevice(index);
    };
    events.position = [this](std::size_t index, uprovia::ProgressBar bar, int position) {
        progress_[index] = progress_[index].afterPosition(bar, position);
        ShowDevice(index);
    };
    events.counter = [this](std::size_t index, uprovia::Counter, int) {
        ShowDevice(index); // the counters are read from the result at the end
    };
    events.device = [this](std::size_t index, const QByteArray& model) {
        models_[index] = model;
        ShowDevice(index);
    };
    events.ended = [this](std::size_t index, const DeviceRun& run) {
        runs_[index] = run;
        ended_[index] = true;
        progress_[index] = uprovia::EndProgress(run, progress_[index]);
        if (!run.ran && !run.stopRequested) {
            lineStopped_[index] = run.notRunWhy;
        }
        ShowDevice(index);
        ShowSummary();
        ShowTitle();
    };
    events.lineStopped = [](std::size_t, const QString&) {
        // Each device the line leaves ends "not run" with the reason: its row says it then.
    };
    events.finished = [this](const std::vector<DeviceRun>& runs) {
        RunGuarded(this, [&] { RunEnded(runs); });
    };

    events.recordLost = [this](const QString& problem) { SayRecordLost(problem); };
    recordLostSaid_ = false;
    const uprovia::FileFacts facts = uprovia::FactsOf(*firmware);
    run_ = std::make_unique<FleetRun>(
        std::move(*planned.plan), options_.trace, options_.report,
        uprovia::StationRecordSource(QStringLiteral("uprovia"), QApplication::applicationVersion(),
                                     languageIndex_),
        facts, std::move(events), this);
    elapsed_.start();
    elapsedMs_ = 0;
    ShowSummary();
    ShowTitle();
    if (runStarted_) {
        runStarted_();
    }
    run_->start();
}

void TfrmFleet::RunEnded(const std::vector<DeviceRun>& runs) {
    elapsedMs_ = elapsed_.elapsed();
    runs_ = runs;
    for (std::size_t index = 0; index < runs.size(); ++index) {
        if (!ended_[index]) { // every device ends through `ended`; this only guards the rows
            ended_[index] = true;
            progress_[index] = uprovia::EndProgress(runs[index], progress_[index]);
        }
        ShowDevice(index);
    }
    // The run object is still delivering this call: it goes once the call has returned.
    run_.release()->deleteLater();
    for (QWidget* input : std::initializer_list<QWidget*>{btnFleetSelect, btnAddPort, btnAddAddress,
                                                          btnRemoveTarget, btnImport, btnStart}) {
        input->setEnabled(true);
    }
    tblTargets->setEditTriggers(QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
    btnStop->setEnabled(false);
    const uprovia::RunTally tally = uprovia::Tally(runs_);
    btnRunFailed->setEnabled(tally.failed + tally.notRun > 0);
    lblFleetNote->hide();
    ShowSummary();
    ShowTitle();

    // One tone for the whole run.
    const int hz = tally.upgraded == static_cast<int>(runs_.size()) ? uprovia::kToneOkHz
                                                                    : uprovia::kToneFailHz;
    if (toneHook_) {
        toneHook_(hz, uprovia::kToneMs);
    } else {
        tones_->play(hz, uprovia::kToneMs, [] {});
    }
    if (runFinished_) {
        runFinished_();
    }
}

void TfrmFleet::ShowDevice(std::size_t index) {
    const int row = static_cast<int>(index);
    const DeviceProgress& progress = progress_[index];
    const DeviceRun& run = runs_[index];

    QString state;
    switch (progress.phase) {
    case DevicePhase::Waiting:
        state = Text(uprovia::kRowStateWaiting);
        break;
    case DevicePhase::Connecting:
        state = Text(uprovia::kRowStateConnecting);
        break;
    case DevicePhase::Programming:
        state = Text(uprovia::kRowStateProgramming).arg(progress.position).arg(progress.maximum);
        break;
    case DevicePhase::Verifying:
        state = Text(uprovia::kRowStateVerifying).arg(progress.position).arg(progress.maximum);
        break;
    case DevicePhase::Starting:
        state = Text(uprovia::kRowStateStarting);
        break;
    case DevicePhase::Done:
        state = Text(uprovia::kRowStateDone);
        break;
    case DevicePhase::Failed:
        state = Text(uprovia::kRowStateFailed);
        break;
    case DevicePhase::NotRun:
        state = Text(uprovia::kRowStateNotRun);
        break;
    case DevicePhase::Interrupted:
        state = Text(uprovia::kRowStateInterrupted);
        break;
    }
    tblDevices->item(row, kDeviceState)->setText(state);
    if (auto* bar = qobject_cast<QProgressBar*>(tblDevices->cellWidget(row, kDeviceState))) {
        bar->setRange(0, std::max(progress.maximum, 1));
        bar->setValue(std::min(progress.position, std::max(progress.maximum, 1)));
        bar->setFormat(state);
    }
    tblDevices->item(row, kDeviceModel)->setText(QString::fromLatin1(models_[index]).trimmed());

    QString result;
    QString detail;
    QColor background;
    QColor foreground = Qt::black;
    if (ended_[index]) {
        if (!run.ran) {
            result = Text(run.stopRequested ? uprovia::kRowResultInterrupted
                                            : uprovia::kRowResultNotRun);
            if (!lineStopped_[index].isEmpty()) {
                detail = Text(uprovia::kRowFleetLineStopped).arg(lineStopped_[index]);
            }
        } else {
            const std::optional<int> end =
                run.upgrade ? uprovia::EndRow(run.upgrade->outcome) : uprovia::EndRow(run.connect);
            result = end ? Text(*end) : Text(uprovia::kRowResultInterrupted);
            detail = run.upgrade ? run.upgrade->detail : run.connect.detail;
            background = run.upgraded() ? kResultOk : kResultFailed;
            foreground = run.upgraded() ? Qt::black : Qt::white;
        }
    }
    QTableWidgetItem* resultItem = tblDevices->item(row, kDeviceResult);
    resultItem->setText(result);
    resultItem->setBackground(background.isValid() ? QBrush(background) : QBrush());
    resultItem->setForeground(foreground);
    if (run.upgrade) {
        tblDevices->item(row, kDeviceRetries)
            ->setText(QStringLiteral("%1/%2/%3")
                          .arg(run.upgrade->eraseRetries)
                          .arg(run.upgrade->programRetries)
                          .arg(run.upgrade->verifyRetries));
    }
    if (run.ran) {
        const QDateTime end =
            run.upgrade ? run.upgrade->times.endedUtc : run.connect.times.endedUtc;
        tblDevices->item(row, kDeviceSeconds)
            ->setText(QString::number(
                static_cast<double>(run.connect.times.startedUtc.msecsTo(end)) / 1000.0, 'f', 1));
    }
    const QString tip = PlainToolTip(detail);
    for (int column = 0; column < tblDevices->columnCount(); ++column) {
        tblDevices->item(row, column)->setToolTip(tip);
    }
    if (QWidget* bar = tblDevices->cellWidget(row, kDeviceState)) {
        bar->setToolTip(tip);
    }
}

void TfrmFleet::ShowSummary() {
    if (devices_.empty()) {
        lblSummary->clear();
        return;
    }
    std::vector<DeviceRun> ended;
    for (std::size_t index = 0; index < devices_.size(); ++index) {
        if (ended_[index]) {
            ended.push_back(runs_[index]);
        }
    }
    const uprovia::RunTally tally = uprovia::Tally(ended);
    const qint64 ms = running() ? elapsed_.elapsed() : elapsedMs_;
    lblSummary->setText(Text(uprovia::kRowFleetSummary)
                            .arg(tally.upgraded)
                            .arg(tally.failed)
                            .arg(tally.notRun)
                            .arg(QString::number(static_cast<double>(ms) / 1000.0, 'f', 1)));
}

void TfrmFleet::ShowTitle() {
    const QString caption = Text(uprovia::kRowSeveralDevicesCaption);
    if (devices_.empty()) {
        setWindowTitle(caption);
        return;
    }
    const auto done = std::count(ended_.cbegin(), ended_.cend(), true);
    setWindowTitle(QStringLiteral("%1 %2/%3").arg(caption).arg(done).arg(devices_.size()));
}

void TfrmFleet::closeEvent(QCloseEvent* event) {
    // The operator's close waits for the run, as the main window's waits for its step; the
    // application's quit closes anyway, and the run stops at its next pause as the window goes.
    if (running() && event->spontaneous()) {
        event->ignore();
        Note(Text(uprovia::kRowFleetCloseRefused));
        return;
    }
    QMainWindow::closeEvent(event);
}
