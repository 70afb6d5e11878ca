#include "window/frm_fleet.h"

#include "app/detail_text.h"
#include "app/port_list.h"
#include "app/station_settings.h"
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
#include "station/text_table.h"
#include "window/drop_down_combo_box.h"
#include "window/fleet_cells.h"
#include "window/fleet_run.h"
#include "window/handler_guard.h"
#include "window/line_check_run.h"
#include "window/path_label.h"
#include "window/tone_player.h"

#include <QApplication>
#include <QCheckBox>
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
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <type_traits>

using uprovia::DevicePhase;
using uprovia::DeviceProgress;
using uprovia::DeviceRun;
using uprovia::FleetTarget;
using uprovia::LinkKind;
using uprovia::TargetRow;
using uprovia::TextTable;
using namespace fleet_cells;

namespace {

template <typename Handler> void Guarded(QPushButton* button, QWidget* window, Handler handler) {
    QObject::connect(button, &QPushButton::clicked, window,
                     [window, handler = std::move(handler)](bool) { RunGuarded(window, handler); });
}

// The note's row for a run's verdict: what the core decided, in the window's words.
int VerdictRow(const uprovia::RunEnd& end) {
    using uprovia::StoppedBy;
    if (end.ok) {
        return uprovia::kRowRunOk;
    }
    switch (end.stoppedBy) {
    case StoppedBy::Nothing:
        return uprovia::kRowRunFailed;
    case StoppedBy::Canary:
        return uprovia::kRowRunFailedCanary;
    case StoppedBy::MaxFailed:
        return uprovia::kRowRunFailedMaxFailed;
    case StoppedBy::StopOnFailure:
        return uprovia::kRowRunFailedStopOnFailure;
    case StoppedBy::LineStop:
        return uprovia::kRowRunFailedLineStop;
    case StoppedBy::LineHeld:
        return uprovia::kRowRunFailedLineHeld;
    case StoppedBy::Interrupt:
        return uprovia::kRowRunFailedInterrupt;
    }
    return uprovia::kRowRunFailed;
}

} // namespace

TfrmFleet::TfrmFleet(Options options, QWidget* parent)
    : QMainWindow(parent), options_(options), listPorts_(uprovia::SystemPortChoices) {
    setObjectName(QStringLiteral("frmFleet"));
    CreateControls();
    tones_ = new TonePlayer(this);
    summaryTicker_ = new QTimer(this);
    summaryTicker_->setInterval(100);
    connect(summaryTicker_, &QTimer::timeout, this, [this] { ShowSummary(); });
    openFolder_ = [](const QString& folder) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };

    Guarded(btnFleetSelect, this, [this] { btnFleetSelectClick(); });
    Guarded(btnAddPort, this, [this] { btnAddPortClick(); });
    Guarded(btnAddAddress, this, [this] { btnAddAddressClick(); });
    Guarded(btnRemoveTarget, this, [this] { btnRemoveTargetClick(); });
    Guarded(btnImport, this, [this] { btnImportClick(); });
    Guarded(btnExport, this, [this] { btnExportClick(); });
    Guarded(btnStart, this, [this] { btnStartClick(); });
    Guarded(btnCheck, this, [this] { btnCheckClick(); });
    Guarded(btnVerify, this, [this] { btnVerifyClick(); });
    Guarded(btnStop, this, [this] { btnStopClick(); });
    Guarded(btnRunFailed, this, [this] { btnRunFailedClick(); });
    Guarded(btnOpenFolder, this, [this] { btnOpenFolderClick(); });
    Guarded(btnExportResults, this, [this] { btnExportResultsClick(); });
    static_cast<DropDownComboBox*>(cmbFleetPort)->setDropDownHandler([this] {
        const QString current = cmbFleetPort->currentText();
        cmbFleetPort->clear();
        cmbFleetPort->addItems(listPorts_());
        cmbFleetPort->setEditText(current);
    });
    // The devices sort by any column the operator clicks; rows move only then.
    connect(tblDevices->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { SortDevices(column); });
    for (QCheckBox* filter : {chkFailedOnly, chkInLoader}) {
        connect(filter, &QCheckBox::toggled, this, [this](bool) { FilterDevices(); });
    }
    // A refusal goes stale once the rows change.
    connect(tblTargets, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == kTargetLink && item->toolTip() != item->text()) {
            item->setToolTip(item->text());
        }
        if (item->column() != kTargetProblem && !running()) {
            static_cast<void>(CheckRows());
        }
    });

    // A note about a rollout field goes once the field no longer says what it said.
    for (QLineEdit* field : {edFleetMaxFailed, edFleetCanary, edFleetLabel}) {
        connect(field, &QLineEdit::textChanged, this, [this](const QString&) {
            if (noteHolds_ && !noteHolds_()) {
                Note({});
            }
        });
    }
    if (options_.settings != nullptr) {
        // The rules are the station's habit and come back; a label names one site's run, so a
        // window opened again starts without one rather than put the last site's into the
        // next site's records unseen (its tooltip says so).
        uprovia::RolloutFields remembered = options_.settings->LoadRollout();
        remembered.label.clear();
        setRolloutFields(remembered);
    }

    setHostLookUp(uprovia::FindTcpTarget);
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
    if (!running()) {
        ShowRowChecks(); // the refusals in the new language
    }
    for (std::size_t index = 0; index < devices_.size(); ++index) {
        ShowDevice(index);
    }
    ShowSummary();
    ShowTitle();
    if (options_.report != nullptr) {
        lblReport->setPath(Text(uprovia::kRowFleetReportPath), options_.report->path());
    } else {
        lblReport->setPath(Text(uprovia::kRowFleetNoReport), {});
    }
    btnOpenFolder->setEnabled(options_.report != nullptr);
    setFile(file_);
    ShowOtherFile();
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
    if (fileChanged_) {
        fileChanged_();
    }
}

void TfrmFleet::setMainWindowFile(const QString& path) {
    otherFile_ = path;
    ShowOtherFile();
}

void TfrmFleet::ShowOtherFile() {
    lblFleetOtherFile->setText(
        otherFile_.isEmpty() ? QString() : Text(uprovia::kRowFleetOtherFileThere).arg(otherFile_));
    lblFleetOtherFile->setToolTip(otherFile_);
    lblFleetOtherFile->setVisible(!otherFile_.isEmpty());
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

void TfrmFleet::Note(const QString& text, std::function<bool()> stillHolds, NoteTone tone) {
    lblFleetNote->setStyleSheet(
        QStringLiteral("color: %1").arg((tone == NoteTone::Good ? kTextGood : kTextBad).name()));
    lblFleetNote->setText(text);
    lblFleetNote->setToolTip({});
    lblFleetNote->setVisible(!text.isEmpty());
    noteHolds_ = std::move(stillHolds);
}

QString TfrmFleet::WhyFileCannotRun() const {
    if (file_.path.isEmpty()) {
        return Text(uprovia::kRowFleetNoFile);
    }
    if (file_.headerText.isEmpty()) { // no header could be read from it
        return Text(uprovia::kRowFleetFileNotRecognised)
            .arg(Text(9)); // "Load firmware file error!"
    }
    if (file_.deviceTypeCode.isEmpty()) { // a header of no kind the station knows
        return Text(uprovia::kRowFleetFileNotRecognised)
            .arg(QStringLiteral("%1 \"%2\"")
                     .arg(Text(15), QString::fromLatin1(file_.headerText).trimmed()));
    }
    return {};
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

bool TfrmFleet::ListCanRun() {
    if (mainStepRunning_ && mainStepRunning_()) {
        Note(Text(uprovia::kRowFleetMainStepRunning));
        return false;
    }
    if (const QString why = WhyFileCannotRun(); !why.isEmpty()) {
        Note(why, [this, why] { return WhyFileCannotRun() == why; });
        return false;
    }
    if (tblTargets->rowCount() == 0) {
        Note(Text(uprovia::kRowFleetNoTargets), [this] { return tblTargets->rowCount() == 0; });
        return false;
    }
    if (!CheckRows()) {
        Note(Text(uprovia::kRowFleetRowsRefused), [this] { return rowsRefused_; });
        return false;
    }
    return true;
}

void TfrmFleet::btnStartClick() {
    if (running() || checking() || !ListCanRun()) {
        return;
    }
    StartRun(uprovia::GivenTargetsOfRows(targetRows()).targets);
}

void TfrmFleet::btnVerifyClick() {
    if (running() || checking() || !ListCanRun()) {
        return;
    }
    StartRun(uprovia::GivenTargetsOfRows(targetRows()).targets, {},
             uprovia::DeviceSteps::ConnectAndVerify);
}

// A run that sends nothing: the list, the file and the rollout's fields are checked as Start
// checks them, then each row's line is looked at (a TCP address connected to and closed, a
// serial port looked up without being opened, a line another station holds left alone) and
// each row says what was found.
void TfrmFleet::btnCheckClick() {
    if (running() || checking() || !ListCanRun()) {
        return;
    }
    const uprovia::GivenRows given = uprovia::GivenTargetsOfRows(targetRows());
    std::optional<uprovia::RunPlan> plan = PlanRun(given.targets);
    if (!plan) {
        return;
    }
    for (QPushButton* button : {btnStart, btnCheck, btnVerify, btnRunFailed}) {
        button->setEnabled(false);
    }
    btnStop->setEnabled(true);
    Note(Text(uprovia::kRowFleetChecking));
    check_ = std::make_unique<LineCheckRun>(
        std::move(*plan),
        [this, rowOf = given.rowOf](const std::vector<uprovia::LineCheck>& checks) {
            RunGuarded(this, [&] { CheckEnded(checks, rowOf); });
        },
        this);
    check_->start();
}

void TfrmFleet::CheckEnded(const std::vector<uprovia::LineCheck>& checks,
                           const std::vector<std::size_t>& rowOf) {
    // The object is still delivering this call: it goes once the call has returned.
    check_.release()->deleteLater();
    btnStop->setEnabled(false);
    btnStart->setEnabled(true);
    btnCheck->setEnabled(true);
    btnVerify->setEnabled(true);
    const uprovia::RunTally listed = uprovia::Tally(progress_);
    btnRunFailed->setEnabled(!runs_.empty() && listed.failed + listed.stopped + listed.notRun > 0);

    // Every target of a row is on the row's line: the row says what its line showed.
    std::vector<std::optional<uprovia::LineCheck>> byRow(
        static_cast<std::size_t>(tblTargets->rowCount()));
    for (std::size_t target = 0; target < checks.size() && target < rowOf.size(); ++target) {
        std::optional<uprovia::LineCheck>& row = byRow[rowOf[target]];
        if (!row || (row->ok.value_or(true) && !checks[target].ok.value_or(true))) {
            row = checks[target];
        }
    }
    int lines = 0;
    int reachable = 0;
    const QSignalBlocker quiet(tblTargets);
    for (std::size_t row = 0; row < byRow.size(); ++row) {
        if (!byRow[row] || !byRow[row]->ok) {
            continue; // not looked at: skipped, or the check was stopped first
        }
        const bool ok = *byRow[row]->ok;
        ++lines;
        reachable += ok ? 1 : 0;
        QTableWidgetItem* cell = tblTargets->item(static_cast<int>(row), kTargetProblem);
        const QString text = Text(ok ? uprovia::kRowFleetReachable : uprovia::kRowFleetUnreachable)
                                 .arg(uprovia::DetailText(byRow[row]->detail, languageIndex_));
        cell->setText(text);
        cell->setToolTip(PlainToolTip(text));
        cell->setForeground(ok ? kTextGood : kTextBad);
    }
    targetsShowCheck_ = true;
    ApplyTexts(); // the column now heads what the check found, not refusals
    Note(
        Text(uprovia::kRowFleetChecked).arg(reachable).arg(lines),
        [this, rows = targetRows()] { return targetRows() == rows; },
        reachable == lines ? NoteTone::Good : NoteTone::Bad);
}

// The devices not upgraded at the last run, as the list and the file are now: a device removed
// from the list is left alone, its line settings are the row's now, and the rows are checked
// against the file chosen now. Nothing runs while a row of one of them is refused.
void TfrmFleet::btnRunFailedClick() {
    if (running() || runs_.empty()) {
        return;
    }
    if (mainStepRunning_ && mainStepRunning_()) {
        Note(Text(uprovia::kRowFleetMainStepRunning));
        return;
    }
    if (const QString why = WhyFileCannotRun(); !why.isEmpty()) {
        Note(why, [this, why] { return WhyFileCannotRun() == why; });
        return;
    }
    // Each failed device found again among the rows' targets as they are now.
    const uprovia::ResolvedRows checked = ShowRowChecks();
    const uprovia::GivenRows listed = uprovia::GivenTargetsOfRows(targetRows());
    std::vector<uprovia::GivenTarget> again;
    std::vector<std::size_t> rows;
    bool refused = false;
    for (std::size_t row = 0; row < devices_.size(); ++row) {
        if (runs_[row].succeeded()) {
            continue;
        }
        const uprovia::GivenTarget& before = given_[row];
        for (std::size_t index = 0; index < listed.targets.size(); ++index) {
            const uprovia::GivenTarget& now = listed.targets[index];
            if (now.kind == before.kind && now.deviceId == before.deviceId &&
                now.link == before.link) {
                refused |= !checked.problems[listed.rowOf[index]].isEmpty();
                again.push_back(now);
                rows.push_back(row);
                break;
            }
        }
    }
    if (refused || (rowsRefused_ && again.empty())) {
        Note(Text(uprovia::kRowFleetRowsRefused), [this] { return rowsRefused_; });
        return;
    }
    if (!again.empty()) {
        StartRun(std::move(again), std::move(rows), runSteps_);
    }
}

void TfrmFleet::btnStopClick() {
    if (run_ && !run_->stopRequested()) {
        AskStop();
    } else if (run_ && !run_->stoppedNow()) {
        AskStopNow();
    }
    if (check_) {
        check_->stop(); // the connects under way end; the rows say what was found so far
    }
}

void TfrmFleet::btnOpenFolderClick() {
    if (options_.report != nullptr) {
        const QString folder = QFileInfo(options_.report->path()).absolutePath();
        if (!openFolder_(folder)) { // no file manager took it: the path is there to copy
            Note(Text(uprovia::kRowFleetNoFileManager).arg(folder));
        }
    }
}

std::optional<uprovia::RunPlan> TfrmFleet::PlanRun(const std::vector<uprovia::GivenTarget>& targets,
                                                   std::optional<uprovia::DeviceSteps> steps) {
    Note({});
    uprovia::PlanRequest request;
    if (const QString why = ReadRollout(request); !why.isEmpty()) {
        Note(why, [this, typed = rolloutFields()] { return rolloutFields() == typed; });
        return std::nullopt;
    }
    if (steps) {
        request.steps = *steps;
    }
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
        return std::nullopt;
    }
    lblFleetNote->setToolTip({});
    // The run goes through the same checks as the command line's, whichever button started it.
    request.common.filePath = file_.path;
    request.common.headerText = file_.headerText;
    request.common.deviceTypeCode = file_.deviceTypeCode;
    request.common.firmware = firmware;
    request.targets = targets;
    request.openFileLimit = openFileLimit_;
    request.lookUpHost = hostLookUp_;
    uprovia::PlanResult planned = uprovia::BuildRunPlan(request);
    if (!planned.plan) {
        Note(uprovia::DescribeRefusal(planned.refusals.front(), planned.targets));
        ShowRowChecks();
        return std::nullopt;
    }
    return std::move(planned.plan);
}

void TfrmFleet::StartRun(std::vector<uprovia::GivenTarget> targets, std::vector<std::size_t> rows,
                         std::optional<uprovia::DeviceSteps> steps) {
    std::optional<uprovia::RunPlan> plan = PlanRun(targets, steps);
    if (!plan) {
        return;
    }
    runSteps_ = plan->steps();
    const std::vector<FleetTarget>& plannedTargets = plan->targets();
    if (rows.empty()) {
        ShowNewRun(plannedTargets);
        given_ = targets;
        for (std::size_t index = 0; index < plannedTargets.size(); ++index) {
            rows.push_back(index);
        }
    } else {
        // Again: the devices' rows start over where they stand, the others keep their ends.
        for (std::size_t index = 0; index < plannedTargets.size(); ++index) {
            const std::size_t row = rows[index];
            devices_[row] = plannedTargets[index];
            given_[row] = targets[index];
            progress_[row] = DeviceProgress{};
            runs_[row] = DeviceRun{};
            ended_[row] = false;
            lineStops_[row].reset();
            models_[row].clear();
            ShowDevice(row);
        }
    }
    runRows_ = std::move(rows);
    runFacts_.resize(devices_.size());
    for (const std::size_t row : runRows_) {
        runFacts_[row] = {.runId = plan->runId(),
                          .label = plan->label(),
                          .file = QFileInfo(file_.path).absoluteFilePath(),
                          .sha256 = QString::fromLatin1(plan->common().firmware->sha256)};
    }
    if (options_.settings != nullptr) {
        options_.settings->SaveRollout(rolloutFields()); // as the main window keeps its link's
    }

    for (QWidget* input : std::initializer_list<QWidget*>{
             btnFleetSelect, btnAddPort, btnAddAddress, btnRemoveTarget, btnImport, btnStart,
             btnCheck, btnVerify, btnRunFailed, btnExportResults, edFleetMaxFailed, edFleetCanary,
             edFleetLinesAtOnce, edFleetLabel, chkSkipIdentical}) {
        input->setEnabled(false);
    }
    tblTargets->setEditTriggers(QAbstractItemView::NoEditTriggers);
    btnStop->setEnabled(true);
    if (runSteps_ == uprovia::DeviceSteps::ConnectAndVerify) {
        Note(Text(uprovia::kRowFleetVerifying));
    }

    FleetRun::Events events;
    events.started = [this](std::size_t device) {
        const std::size_t index = runRows_[device];
        progress_[index] = progress_[index].started();
        ShowDevice(index);
    };
    events.status = [this](std::size_t device, int row) {
        const std::size_t index = runRows_[device];
        progress_[index] = progress_[index].afterStatus(row);
        ShowDevice(index);
    };
    events.maximum = [this](std::size_t device, uprovia::ProgressBar bar, int maximum) {
        const std::size_t index = runRows_[device];
        progress_[index] = progress_[index].afterMaximum(bar, maximum);
        ShowDevice(index);
    };
    events.position = [this](std::size_t device, uprovia::ProgressBar bar, int position) {
        const std::size_t index = runRows_[device];
        progress_[index] = progress_[index].afterPosition(bar, position);
        ShowDevice(index);
    };
    events.counter = [this](std::size_t device, uprovia::Counter, int) {
        const std::size_t index = runRows_[device];
        ShowDevice(index); // the counters are read from the result at the end
    };
    events.device = [this](std::size_t device, const QByteArray& model) {
        const std::size_t index = runRows_[device];
        models_[index] = model;
        ShowDevice(index);
    };
    events.ended = [this](std::size_t device, const DeviceRun& run) {
        const std::size_t index = runRows_[device];
        runs_[index] = run;
        ended_[index] = true;
        progress_[index] = uprovia::EndProgress(run, progress_[index]);
        // Its line stopped before it, or a rule of the rollout kept it back (its reason then).
        if (!run.ran && !run.stopRequested && stoppedLines_.contains(run.notRunWhy)) {
            lineStops_[index] = stoppedLines_.value(run.notRunWhy);
        }
        ShowDevice(index);
        FilterDevices();
        ShowSummary();
        ShowTitle();
    };
    events.stopping = [this](const uprovia::FinishingSteps& finishing) {
        if (!closeAfterRun_) { // closing says that the window waits for the devices instead
            Note(finishing.estimateMs && finishing.count > 0
                     ? Text(uprovia::kRowFleetStoppingAbout)
                           .arg(finishing.count)
                           .arg((*finishing.estimateMs + 999) / 1000)
                     : Text(uprovia::kRowFleetStoppingUnknown).arg(finishing.count));
        }
        btnStop->setText(Text(uprovia::kRowFleetStopNow)); // the second stop
    };
    events.stoppedNow = [this](int erasedLeft) {
        Note(Text(uprovia::kRowFleetStoppedNow).arg(erasedLeft));
        btnStop->setEnabled(false); // nothing stronger is left
    };
    stoppedLines_.clear();
    events.lineStopped = [this, firstFailure = plan->stopOnFailure()](std::size_t after,
                                                                      const QString& why) {
        // Each device the line leaves ends "not run" with this reason: its row says it then.
        stoppedLines_.insert(
            why, {.afterId = devices_[runRows_[after]].deviceId, .firstFailure = firstFailure});
    };
    events.finished = [this](const std::vector<DeviceRun>& runs, const uprovia::RunEnd& end) {
        RunGuarded(this, [&] { RunEnded(runs, end); });
    };

    events.recordLost = [this](const QString& problem) { SayRecordLost(problem); };
    recordLostSaid_ = false;
    const std::optional<uprovia::BrakeWarning> brake = plan->brakeWarning();
    const uprovia::FileFacts facts = uprovia::FactsOf(*plan->common().firmware);
    // Every record of the run names it: a rerun of the failed is a plan, and a run, of its own.
    uprovia::RecordSource source = uprovia::StationRecordSource(
        QStringLiteral("uprovia"), QApplication::applicationVersion(), languageIndex_);
    source.runId = plan->runId();
    source.label = plan->label();
    run_ = std::make_unique<FleetRun>(std::move(*plan), options_.trace, options_.report,
                                      std::move(source), facts, std::move(events), this);
    // A threshold that cannot act is said, and the run goes on as the operator set it.
    if (brake) {
        Note(Text(uprovia::kRowFleetBrakeWarning)
                 .arg(brake->linesAtOnce)
                 .arg(brake->failuresAllowed)
                 .arg(brake->proposedJobs));
    }
    elapsed_.start();
    elapsedMs_ = 0;
    summaryTicker_->start();
    ShowSummary();
    ShowTitle();
    if (runStarted_) {
        runStarted_();
    }
    run_->start();
}

void TfrmFleet::RunEnded(const std::vector<DeviceRun>& runs, const uprovia::RunEnd& end) {
    elapsedMs_ = elapsed_.elapsed();
    summaryTicker_->stop();
    for (std::size_t device = 0; device < runs.size(); ++device) {
        const std::size_t index = runRows_[device];
        runs_[index] = runs[device];
        if (!ended_[index]) { // every device ends through `ended`; this only guards the rows
            ended_[index] = true;
            progress_[index] = uprovia::EndProgress(runs[device], progress_[index]);
        }
        ShowDevice(index);
    }
    FilterDevices();
    // The run object is still delivering this call: it goes once the call has returned.
    run_.release()->deleteLater();
    for (QWidget* input : std::initializer_list<QWidget*>{
             btnFleetSelect, btnAddPort, btnAddAddress, btnRemoveTarget, btnImport, btnStart,
             btnCheck, btnVerify, btnExportResults, edFleetMaxFailed, edFleetCanary,
             edFleetLinesAtOnce, edFleetLabel, chkSkipIdentical}) {
        input->setEnabled(true);
    }
    btnStop->setText(Text(uprovia::kRowFleetStop));
    tblTargets->setEditTriggers(QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
    btnStop->setEnabled(false);
    const uprovia::RunTally listed = uprovia::Tally(progress_);
    btnRunFailed->setEnabled(listed.failed + listed.stopped + listed.notRun > 0);
    // A verify writes nothing: its note says how many devices hold the file, in the verdict's
    // colour.
    const NoteTone tone = end.ok ? NoteTone::Good : NoteTone::Bad;
    if (runSteps_ == uprovia::DeviceSteps::ConnectAndVerify) {
        const auto identical = std::count_if(runs.cbegin(), runs.cend(),
                                             [](const DeviceRun& run) { return run.identical(); });
        Note(Text(uprovia::kRowFleetVerified).arg(identical).arg(runs.size()), {}, tone);
    } else {
        Note(Text(VerdictRow(end)), {}, tone);
    }
    ShowSummary();
    ShowTitle();

    // One tone for the whole run: its verdict.
    const int hz = end.ok ? uprovia::kToneOkHz : uprovia::kToneFailHz;
    if (toneHook_) {
        toneHook_(hz, uprovia::kToneMs);
    } else {
        tones_->play(hz, uprovia::kToneMs, [] {});
    }
    if (runFinished_) {
        runFinished_();
    }
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        QTimer::singleShot(0, this, [this] { close(); }); // after this call has returned
    }
}

void TfrmFleet::closeEvent(QCloseEvent* event) {
    // The operator's close during a run asks first: a device left in the middle of its step
    // stays in its loader, so the run is stopped as Stop does and the window goes once every
    // device has ended with its record. The application's quit closes at once, and the run
    // stops at its next pause as the window goes.
    if (running() && event->spontaneous()) {
        event->ignore();
        AskStopAndClose();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TfrmFleet::AskStopAndClose() {
    if (closeAfterRun_ || findChild<QMessageBox*>(QStringLiteral("stopAndCloseBox")) != nullptr) {
        return; // asked already, or already stopping
    }
    auto* box = new QMessageBox(QMessageBox::Question, Caption(uprovia::kRowSeveralDevicesCaption),
                                Text(uprovia::kRowFleetStopAndClose),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("stopAndCloseBox"));
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this, box](int answer) {
        box->setObjectName(QString()); // going: a later close asks again
        if (answer != QMessageBox::Yes || !running()) {
            return;
        }
        closeAfterRun_ = true;
        Note(Text(uprovia::kRowFleetClosingAfterStop));
        run_->stopFinishing(); // the devices whose erasing began finish before the window goes
    });
    box->show();
}
