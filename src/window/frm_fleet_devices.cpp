// The several-devices window's rows of a run: each device's state, result and detail, the
// summary of the whole run, and the title.
#include "window/frm_fleet.h"

#include "device_run/device_state.h"

#include "app/detail_text.h"
#include "station/text_table.h"
#include "window/fleet_cells.h"

#include "report/step_ends.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>

#include <algorithm>

using uprovia::DevicePhase;
using uprovia::DeviceProgress;
using uprovia::DeviceRun;
using namespace fleet_cells;

// A row per device of a new run, each waiting.
void TfrmFleet::ShowNewRun(const std::vector<uprovia::FleetTarget>& targets) {
    devices_ = targets;
    const std::size_t count = devices_.size();
    progress_.assign(count, DeviceProgress{});
    runs_.assign(count, DeviceRun{});
    ended_.assign(count, false);
    lineStops_.assign(count, std::nullopt);
    models_.assign(count, QByteArray());

    // One repaint for the whole table, not one per cell.
    tblDevices->setUpdatesEnabled(false);
    tblDevices->setRowCount(0);
    tblDevices->setRowCount(static_cast<int>(count));
    deviceCells_.assign(count, nullptr);
    for (std::size_t index = 0; index < count; ++index) {
        const int row = static_cast<int>(index);
        deviceCells_[index] = Cell(uprovia::LinkName(devices_[index]));
        tblDevices->setItem(row, kDeviceTarget, deviceCells_[index]);
        tblDevices->setItem(row, kDeviceId, Cell(QString::number(devices_[index].deviceId)));
        tblDevices->setItem(row, kDeviceName, Cell(devices_[index].name));
        for (const int column : {kDeviceModel, kDeviceState, kDeviceResult, kDeviceRetries,
                                 kDeviceSeconds, kDeviceDetail}) {
            tblDevices->setItem(row, column, Cell(QString()));
        }
        auto* bar = new QProgressBar(tblDevices);
        bar->setObjectName(QStringLiteral("pbDevice%1").arg(index));
        bar->setAlignment(Qt::AlignCenter);
        tblDevices->setCellWidget(row, kDeviceState, bar);
        ShowDevice(index);
    }
    tblDevices->setUpdatesEnabled(true);
    WidenToContents(tblDevices, kDeviceTarget);
    WidenToContents(tblDevices, kDeviceName);
    tblDevices->horizontalHeader()->setSortIndicatorShown(false); // in the list's order
    sortColumn_ = -1;
    FilterDevices();
}

void TfrmFleet::SortDevices(int column) {
    // The order is kept here: the header turns its own indicator before it says it was clicked.
    sortOrder_ = column == sortColumn_ && sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                           : Qt::AscendingOrder;
    sortColumn_ = column;
    QHeaderView* header = tblDevices->horizontalHeader();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, sortOrder_);
    tblDevices->sortItems(column, sortOrder_);
}

int TfrmFleet::RowOf(std::size_t index) const {
    return tblDevices->row(deviceCells_[index]);
}

namespace {

// A device the station left in its loader, as its run shows it: a loader answered and the run
// command never followed (a stopped step, a failed upgrade); one sent back to the firmware it
// had (a model the file does not fit) is not.
bool LeftInLoader(const DeviceRun& run) {
    const uprovia::DeviceState state = uprovia::DeviceStateOf(run);
    return state == uprovia::DeviceState::InLoader || state == uprovia::DeviceState::InLoaderErased;
}

// "45 s", "3 min 20 s", "1 h 05 min": as long as the estimate is good for.
QString Duration(qint64 ms) {
    const qint64 seconds = (ms + 999) / 1000;
    if (seconds < 60) {
        return QStringLiteral("%1 s").arg(seconds);
    }
    if (seconds < 3600) {
        return QStringLiteral("%1 min %2 s")
            .arg(seconds / 60)
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1 h %2 min")
        .arg(seconds / 3600)
        .arg(seconds % 3600 / 60, 2, 10, QLatin1Char('0'));
}

} // namespace

void TfrmFleet::FilterDevices() {
    const bool filtering = chkFailedOnly->isChecked() || chkInLoader->isChecked();
    if (!filtering && !rowsFiltered_) {
        return; // every row shown already: a run's ends cost nothing here
    }
    rowsFiltered_ = filtering;
    for (std::size_t index = 0; index < devices_.size(); ++index) {
        const DeviceRun& run = runs_[index];
        const bool leftOut = (chkFailedOnly->isChecked() && !(ended_[index] && !run.succeeded())) ||
                             (chkInLoader->isChecked() && !(ended_[index] && LeftInLoader(run)));
        tblDevices->setRowHidden(RowOf(index), leftOut);
    }
}

void TfrmFleet::ShowDevice(std::size_t index) {
    const int row = RowOf(index);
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
    QColor background;
    QColor foreground = Qt::black;
    if (ended_[index]) {
        if (run.exit() == uprovia::ExitCode::Interrupted) {
            // The operator's stop, not the device's fault: a colour of its own.
            result = Text(uprovia::kRowResultInterrupted);
            background = kResultStopped;
        } else if (!run.ran) {
            result = Text(uprovia::kRowResultNotRun);
        } else {
            result = ResultText(run);
            background = run.succeeded() ? kResultOk : kResultFailed;
            foreground = Qt::white;
        }
    }
    const QString detail = DeviceDetail(index);
    QTableWidgetItem* resultItem = tblDevices->item(row, kDeviceResult);
    resultItem->setText(result);
    resultItem->setBackground(background.isValid() ? QBrush(background) : QBrush());
    resultItem->setForeground(foreground);
    // Sorted by the result, the failures stand together, the worst first.
    resultItem->setData(kSortRole, uprovia::Severity(progress, run));
    tblDevices->item(row, kDeviceRetries)
        ->setText(run.upgrade ? QStringLiteral("%1/%2/%3")
                                    .arg(run.upgrade->eraseRetries)
                                    .arg(run.upgrade->programRetries)
                                    .arg(run.upgrade->verifyRetries)
                              : QString());
    QString seconds;
    if (run.ran) {
        const QDateTime end =
            run.upgrade ? run.upgrade->times.endedUtc : run.connect.times.endedUtc;
        seconds = QString::number(
            static_cast<double>(run.connect.times.startedUtc.msecsTo(end)) / 1000.0, 'f', 1);
    }
    tblDevices->item(row, kDeviceSeconds)->setText(seconds);
    // Beside the row, not only in its tooltip: a failed device is told apart at a glance.
    tblDevices->item(row, kDeviceDetail)->setText(QString(detail).replace(u'\n', u' '));
    const QString tip = PlainToolTip(detail);
    for (int column = 0; column < tblDevices->columnCount(); ++column) {
        tblDevices->item(row, column)->setToolTip(tip);
    }
    // The line's whole name and the device's, however narrow their columns.
    const uprovia::FleetTarget& device = devices_[index];
    const QString link = device.name.isEmpty()
                             ? uprovia::LinkName(device)
                             : uprovia::LinkName(device) + QStringLiteral("  ") + device.name;
    for (const int column : {kDeviceTarget, kDeviceName}) {
        tblDevices->item(row, column)
            ->setToolTip(detail.isEmpty() ? link : PlainToolTip(link + u'\n' + detail));
    }
    if (QWidget* bar = tblDevices->cellWidget(row, kDeviceState)) {
        bar->setToolTip(tip);
    }
}

// A device that ran: the text its step ended on; what a comparison found, in its own words.
QString TfrmFleet::ResultText(const DeviceRun& run) const {
    if (run.identical()) {
        return Text(uprovia::kRowResultIdentical);
    }
    if (run.upgrade && run.upgrade->mode == uprovia::UpgradeMode::CompareOnly &&
        run.upgrade->firstDifferingBlock) {
        return Text(uprovia::kRowResultDiffersAt).arg(*run.upgrade->firstDifferingBlock);
    }
    if (runSteps_ == uprovia::DeviceSteps::ConnectAndVerify &&
        uprovia::DeviceStateOf(run) == uprovia::DeviceState::Unreached) {
        return Text(uprovia::kRowResultNotReached);
    }
    const std::optional<int> end =
        run.upgrade ? uprovia::EndRow(run.upgrade->outcome) : uprovia::EndRow(run.connect);
    return end ? Text(*end) : Text(uprovia::kRowResultInterrupted);
}

QString TfrmFleet::DeviceDetail(std::size_t index) const {
    if (!ended_[index]) {
        return {};
    }
    const DeviceRun& run = runs_[index];
    // The station's own words in the window's language; what the device sent stays as it came.
    if (run.ran) {
        const QString detail = uprovia::DetailText(
            run.upgrade ? run.upgrade->detail : run.connect.detail, languageIndex_);
        // Where the device was left comes first: an erased one is out of service.
        switch (uprovia::DeviceStateOf(run)) {
        case uprovia::DeviceState::InLoaderErased:
            return Text(uprovia::kRowDeviceInLoaderErased).arg(detail).trimmed();
        case uprovia::DeviceState::InLoader:
            return Text(uprovia::kRowDeviceInLoader).arg(detail).trimmed();
        case uprovia::DeviceState::Released:
            return Text(uprovia::kRowDeviceReleased).arg(detail).trimmed();
        case uprovia::DeviceState::Unreached:
        case uprovia::DeviceState::RunningNew:
            break;
        }
        return detail;
    }
    // What to do about the device the line stopped after, not what the runner decided.
    if (const std::optional<LineStop>& stop = lineStops_[index]) {
        return Text(stop->firstFailure ? uprovia::kRowFleetStoppedAtFirstFailure
                                       : uprovia::kRowFleetMayBeInLoader)
            .arg(stop->afterId);
    }
    // Kept back by the failures allowed or the canary; a stop says so in its result.
    return run.stopRequested || run.skipped ? QString()
                                            : uprovia::DetailText(run.notRunWhy, languageIndex_);
}

void TfrmFleet::ShowSummary() {
    if (devices_.empty()) {
        lblSummary->clear();
        return;
    }
    const uprovia::RunTally tally = uprovia::Tally(progress_);
    const qint64 ms = running() ? elapsed_.elapsed() : elapsedMs_;
    QString summary = Text(uprovia::kRowFleetSummary)
                          .arg(tally.upgraded)
                          .arg(tally.failed)
                          .arg(tally.stopped)
                          .arg(tally.notRun)
                          .arg(tally.running)
                          .arg(tally.waiting)
                          .arg(QString::number(static_cast<double>(ms) / 1000.0, 'f', 1));
    if (running()) {
        // The devices of this run only: a run of the failed again leaves the others' ends be.
        std::vector<DeviceProgress> inRun;
        inRun.reserve(runRows_.size());
        for (const std::size_t index : runRows_) {
            inRun.push_back(progress_[index]);
        }
        if (const std::optional<qint64> left = uprovia::EstimateMsLeft(inRun, ms)) {
            summary += QStringLiteral(", ") + Text(uprovia::kRowFleetTimeLeft).arg(Duration(*left));
        }
    }
    lblSummary->setText(summary);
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
