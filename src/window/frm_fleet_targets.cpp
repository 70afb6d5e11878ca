// The several-devices window's list of targets: rows added, edited and removed, read from and
// written to a targets file, and checked as the rows change.
#include "window/frm_fleet.h"

#include "app/detail_text.h"
#include "station/text_table.h"
#include "window/fleet_cells.h"

#include "fleet/target_list.h"
#include "fleet/target_rows.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

using uprovia::FleetTarget;
using uprovia::LinkKind;
using uprovia::TargetRow;
using namespace fleet_cells;

std::vector<TargetRow> TfrmFleet::targetRows() const {
    std::vector<TargetRow> rows;
    for (int row = 0; row < tblTargets->rowCount(); ++row) {
        auto text = [&](int column) {
            const QTableWidgetItem* item = tblTargets->item(row, column);
            return item == nullptr ? QString() : item->text();
        };
        const QTableWidgetItem* kind = tblTargets->item(row, kTargetKind);
        rows.push_back(
            {.kind = kind != nullptr && kind->data(Qt::UserRole).toInt() == 1 ? LinkKind::Tcp
                                                                              : LinkKind::Serial,
             .link = text(kTargetLink),
             .ids = text(kTargetIds),
             .line = text(kTargetLine),
             .name = text(kTargetName),
             .linesBefore =
                 kind != nullptr ? kind->data(kLinesBeforeRole).toStringList() : QStringList(),
             .comment = kind != nullptr ? kind->data(kCommentRole).toString() : QString()});
    }
    return rows;
}

void TfrmFleet::setTargetRows(const std::vector<TargetRow>& rows) {
    tblTargets->setRowCount(0);
    listLinesAfter_.clear(); // a file's last lines are not these rows'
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
    kind->setData(kLinesBeforeRole, target.linesBefore);
    kind->setData(kCommentRole, target.comment);
    tblTargets->setItem(row, kTargetKind, kind);
    auto* link = new QTableWidgetItem(target.link);
    link->setToolTip(target.link); // whole, however narrow the column
    tblTargets->setItem(row, kTargetLink, link);
    tblTargets->setItem(row, kTargetIds, new QTableWidgetItem(target.ids));
    QTableWidgetItem* line = serial ? new QTableWidgetItem(target.line) : Cell(QString());
    tblTargets->setItem(row, kTargetLine, line);
    auto* name = new QTableWidgetItem(target.name);
    name->setToolTip(target.name);
    tblTargets->setItem(row, kTargetName, name);
    tblTargets->setItem(row, kTargetProblem, Cell(QString()));
    WidenToContents(tblTargets, kTargetLink);
}

void TfrmFleet::btnAddPortClick() {
    AddTargetRow({.kind = LinkKind::Serial,
                  .link = cmbFleetPort->currentText().trimmed(),
                  .ids = edFleetIds->text().trimmed(),
                  .line = cmbFleetLine->currentText().trimmed(),
                  .name = edFleetName->text().simplified()});
    edFleetName->clear(); // a name is one door's: the next row is named afresh
    static_cast<void>(CheckRows());
}

void TfrmFleet::btnAddAddressClick() {
    AddTargetRow({.kind = LinkKind::Tcp,
                  .link = edFleetAddress->text().trimmed(),
                  .ids = edFleetIds->text().trimmed(),
                  .line = {},
                  .name = edFleetName->text().simplified()});
    edFleetName->clear();
    static_cast<void>(CheckRows());
}

// Every selected row goes, or the current one when none is selected.
void TfrmFleet::btnRemoveTargetClick() {
    std::vector<int> rows;
    for (const QModelIndex& index : tblTargets->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    if (rows.empty() && tblTargets->currentRow() >= 0) {
        rows.push_back(tblTargets->currentRow());
    }
    if (rows.empty()) {
        return;
    }
    std::sort(rows.begin(), rows.end(), std::greater<>()); // the last first: the rest stay put
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const int row : rows) {
        // A row takes its own comment with it; the lines before it (a heading, a blank line)
        // stay where they stood, before the next row or at the list's end.
        const QStringList before =
            tblTargets->item(row, kTargetKind)->data(kLinesBeforeRole).toStringList();
        if (QTableWidgetItem* next = tblTargets->item(row + 1, kTargetKind)) {
            next->setData(kLinesBeforeRole, before + next->data(kLinesBeforeRole).toStringList());
        } else {
            listLinesAfter_ = before + listLinesAfter_;
        }
        tblTargets->removeRow(row);
    }
    static_cast<void>(CheckRows());
}

bool TfrmFleet::importTargets(const QString& path, bool append) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Note(QStringLiteral("%1: %2").arg(path, file.errorString()));
        return false;
    }
    const uprovia::TargetListRead read =
        uprovia::ReadTargetList(QString::fromUtf8(file.readAll()), path);
    if (!read.problems.isEmpty()) {
        QStringList said;
        for (const QString& problem : read.problems) {
            said << uprovia::DetailText(problem, languageIndex_);
        }
        Note(said.join(u'\n')); // every wrong line, in the file's order
        return false;
    }
    Note({}); // a problem of a file read before is not this list's
    std::vector<TargetRow> rows =
        uprovia::TargetRowsFromList(read.targets, cmbFleetLine->currentText());
    if (append) {
        // The list's last comment lines stay where they stood: before the rows added.
        if (!rows.empty()) {
            rows.front().linesBefore = listLinesAfter_ + rows.front().linesBefore;
        }
        std::vector<TargetRow> all = targetRows();
        all.insert(all.end(), rows.begin(), rows.end());
        rows = std::move(all);
    }
    setTargetRows(rows);
    listLinesAfter_ = read.linesAfter;
    return true;
}

bool TfrmFleet::exportTargets(const QString& path) {
    QFile file(path);
    const QByteArray text = uprovia::TargetListText(targetRows(), listLinesAfter_).toUtf8();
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
    if (path.isEmpty()) {
        return;
    }
    if (tblTargets->rowCount() == 0) {
        importTargets(path);
        return;
    }
    // A list the operator built is not replaced without asking: the file's targets go after
    // its rows (the default), or in their place, or nowhere.
    auto* box =
        new QMessageBox(QMessageBox::Question, Caption(uprovia::kRowFleetImport),
                        Text(uprovia::kRowFleetReplaceList).arg(tblTargets->rowCount()).arg(path),
                        QMessageBox::Cancel, this);
    QPushButton* append = box->addButton(Text(uprovia::kRowFleetAppendList), QMessageBox::YesRole);
    append->setObjectName(QStringLiteral("btnAppendList"));
    QPushButton* replace =
        box->addButton(Text(uprovia::kRowFleetReplaceRows), QMessageBox::DestructiveRole);
    replace->setObjectName(QStringLiteral("btnReplaceList"));
    box->setObjectName(QStringLiteral("replaceListBox"));
    box->setDefaultButton(append);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this, box, path, append, replace](int) {
        box->setObjectName(QString()); // going
        const QAbstractButton* chosen = box->clickedButton();
        if ((chosen == append || chosen == replace) && !running()) {
            importTargets(path, chosen == append);
        }
    });
    box->show();
}

void TfrmFleet::btnExportClick() {
    const QString path =
        chooseList_ ? chooseList_(true)
                    : QFileDialog::getSaveFileName(this, Caption(uprovia::kRowFleetExport));
    if (!path.isEmpty()) {
        exportTargets(path);
    }
}

void TfrmFleet::setHostLookUp(std::function<uprovia::TcpTarget(const QString&)> lookUp) {
    // A name is looked up once: the rows are checked at every edit, and a host that does not
    // answer would hold the window for seconds each time.
    auto found = std::make_shared<QHash<QString, uprovia::TcpTarget>>();
    hostLookUp_ = [found, lookUp = std::move(lookUp)](const QString& text) {
        if (const auto known = found->constFind(text); known != found->cend()) {
            return *known;
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const uprovia::TcpTarget target = lookUp(text);
        QApplication::restoreOverrideCursor();
        found->insert(text, target);
        return target;
    };
}

std::optional<std::vector<FleetTarget>> TfrmFleet::CheckRows() {
    uprovia::ResolvedRows resolved = ShowRowChecks();
    if (rowsRefused_) {
        return std::nullopt;
    }
    return std::move(resolved.targets);
}

uprovia::ResolvedRows TfrmFleet::ShowRowChecks() {
    const std::vector<TargetRow> rows = targetRows();
    const uprovia::CatalogueRow* kind = uprovia::FindCatalogueRowOfKind(file_.deviceTypeCode);
    uprovia::ResolvedRows resolved = uprovia::ResolveTargetRows(rows, kind, hostLookUp_);
    const QSignalBlocker quiet(tblTargets);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        QTableWidgetItem* problem = tblTargets->item(static_cast<int>(row), kTargetProblem);
        // Without a file the checks that need its kind wait for it; the others are shown now.
        const QString why = uprovia::DetailText(resolved.problems[row], languageIndex_);
        problem->setText(why);
        problem->setToolTip(PlainToolTip(why));
        problem->setForeground(QColor(192, 0, 0));
    }
    rowsRefused_ = resolved.refused() || kind == nullptr;
    if (std::exchange(targetsShowCheck_, false)) {
        ApplyTexts(); // the column heads refusals again
    }
    // A note about the list or the file goes once what it says no longer holds.
    if (noteHolds_ && !noteHolds_()) {
        Note({});
    }
    return resolved;
}
