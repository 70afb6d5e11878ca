// The several-devices window's controls, their texts in each language, and the column widths
// at which every text fits.
#include "window/frm_fleet.h"

#include "app/port_list.h"
#include "station/text_table.h"
#include "window/drop_down_combo_box.h"
#include "window/elide_end_delegate.h"
#include "window/fleet_cells.h"
#include "window/language_font.h"
#include "window/path_label.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <utility>

using uprovia::TextTable;

namespace {

template <typename W> W* Make(QWidget* parent, const char* name) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The header rows of each table's columns; -1: a column without a header text.
constexpr int kTargetHeaders[] = {-1, uprovia::kRowFleetLinkColumn, uprovia::kRowFleetIdsColumn,
                                  uprovia::kRowFleetLineColumn, uprovia::kRowFleetProblemColumn};
constexpr int kDeviceHeaders[] = {uprovia::kRowFleetTargetColumn,  uprovia::kRowFleetIdColumn,
                                  uprovia::kRowFleetModelColumn,   uprovia::kRowFleetStateColumn,
                                  uprovia::kRowFleetResultColumn,  uprovia::kRowFleetRetriesColumn,
                                  uprovia::kRowFleetSecondsColumn, uprovia::kRowFleetDetailColumn};

// What else a column shows, beyond its header, that must fit at the smallest size: sample cells
// at their widest.
QStringList ColumnSamples(const QTableWidget* table, int column, int language) {
    QStringList samples;
    if (table->objectName() == QLatin1String("tblDevices")) {
        switch (column) {
        case 0:
            samples << QStringLiteral("/dev/ttyUSB10") << QStringLiteral("192.168.100.100:5003");
            break;
        case 1:
            samples << QStringLiteral("9999");
            break;
        case 2:
            samples << QStringLiteral("QLVXJ7-CX ");
            break;
        case 3:
            for (const int row :
                 {uprovia::kRowStateWaiting, uprovia::kRowStateConnecting,
                  uprovia::kRowStateStarting, uprovia::kRowStateDone, uprovia::kRowStateFailed,
                  uprovia::kRowStateNotRun, uprovia::kRowStateInterrupted}) {
                samples << TextTable(row, language);
            }
            for (const int row : {uprovia::kRowStateProgramming, uprovia::kRowStateVerifying}) {
                samples << TextTable(row, language).arg(2029).arg(2030);
            }
            break;
        case 4:
            for (int row = 9; row <= 26; ++row) { // the texts a step can end on
                samples << TextTable(row, language);
            }
            samples << TextTable(uprovia::kRowResultNotRun, language)
                    << TextTable(uprovia::kRowResultInterrupted, language);
            break;
        case 5:
            samples << QStringLiteral("99/99/99");
            break;
        case 6:
            samples << QStringLiteral("9999.9");
            break;
        default:
            break;
        }
    } else {
        switch (column) {
        case 0:
            samples << TextTable(32, language) << TextTable(33, language); // COM, NET
            break;
        case 1:
            samples << QStringLiteral("/dev/ttyUSB10");
            break;
        case 2:
            samples << QStringLiteral("1,4,10-20");
            break;
        case 3:
            samples << QStringLiteral("115200,n,8,1");
            break;
        default:
            break;
        }
    }
    return samples;
}

// The height at which a table shows its header and `rows` rows whole.
int TableHeightFor(const QTableWidget* table, int rows) {
    return table->horizontalHeader()->sizeHint().height() +
           rows * table->verticalHeader()->defaultSectionSize() + 2 * table->frameWidth();
}

} // namespace

void TfrmFleet::CreateControls() {
    auto* central = Make<QWidget>(this, "fleetCentral");
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);

    // The file.
    auto* fileRow = new QHBoxLayout;
    btnFleetSelect = Make<QPushButton>(central, "btnFleetSelect");
    pnFleetFile = Make<QLabel>(central, "pnFleetFile");
    pnFleetFile->setFrameShape(QFrame::StyledPanel);
    pnFleetFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pnFleetHeader = Make<QLabel>(central, "pnFleetHeader");
    pnFleetHeader->setFrameShape(QFrame::StyledPanel);
    fileRow->addWidget(btnFleetSelect);
    fileRow->addWidget(pnFleetFile, 3);
    fileRow->addWidget(pnFleetHeader, 2);
    layout->addLayout(fileRow);

    // The targets the operator lists.
    auto* addRow = new QGridLayout;
    cmbFleetPort = Make<DropDownComboBox>(central, "cmbFleetPort");
    cmbFleetPort->setEditable(true);
    cmbFleetPort->setMinimumContentsLength(14);
    // The list keeps the end of a long name (/dev/serial/by-id/...-if00-port0), as the tables do.
    cmbFleetPort->view()->setTextElideMode(Qt::ElideLeft);
    cmbFleetLine = Make<QComboBox>(central, "cmbFleetLine");
    cmbFleetLine->setEditable(true);
    cmbFleetLine->addItems(uprovia::LineSettingsChoices());
    cmbFleetLine->setCurrentIndex(uprovia::kDefaultLineChoice);
    edFleetAddress = Make<QLineEdit>(central, "edFleetAddress");
    edFleetAddress->setPlaceholderText(QStringLiteral("10.0.0.5:5003"));
    edFleetIds = Make<QLineEdit>(central, "edFleetIds");
    edFleetIds->setText(QStringLiteral("1"));
    edFleetIds->setPlaceholderText(QStringLiteral("1,4,10-20"));
    lblFleetIds = Make<QLabel>(central, "lblFleetIds");
    lblFleetLine = Make<QLabel>(central, "lblFleetLine");
    btnAddPort = Make<QPushButton>(central, "btnAddPort");
    btnAddAddress = Make<QPushButton>(central, "btnAddAddress");
    btnRemoveTarget = Make<QPushButton>(central, "btnRemoveTarget");
    btnImport = Make<QPushButton>(central, "btnImport");
    btnExport = Make<QPushButton>(central, "btnExport");
    addRow->addWidget(cmbFleetPort, 0, 0);
    addRow->addWidget(lblFleetLine, 0, 1);
    addRow->addWidget(cmbFleetLine, 0, 2);
    addRow->addWidget(btnAddPort, 0, 3);
    addRow->addWidget(edFleetAddress, 1, 0);
    addRow->addWidget(lblFleetIds, 1, 1);
    addRow->addWidget(edFleetIds, 1, 2);
    addRow->addWidget(btnAddAddress, 1, 3);
    addRow->addWidget(btnRemoveTarget, 0, 4);
    addRow->addWidget(btnImport, 0, 5);
    addRow->addWidget(btnExport, 1, 5);
    addRow->setColumnStretch(0, 1);
    layout->addLayout(addRow);

    // Both tables number their rows (a refusal names the row it repeats), and a cut text loses
    // its start, never its middle: the end of /dev/serial/by-id/... tells the adapters apart.
    tblTargets = Make<QTableWidget>(central, "tblTargets");
    tblTargets->setColumnCount(static_cast<int>(std::size(kTargetHeaders)));
    tblTargets->horizontalHeader()->setStretchLastSection(true);
    tblTargets->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblTargets->setTextElideMode(Qt::ElideLeft);
    // Every row as high as the others: a long refusal is cut at its end, whole in its tooltip.
    tblTargets->setWordWrap(false);
    tblTargets->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tblTargets->setItemDelegateForColumn(fleet_cells::kTargetProblem,
                                         new ElideEndDelegate(tblTargets));
    tblTargets->setMinimumHeight(TableHeightFor(tblTargets, 4));
    layout->addWidget(tblTargets, 1);

    // The run.
    tblDevices = Make<QTableWidget>(central, "tblDevices");
    tblDevices->setColumnCount(static_cast<int>(std::size(kDeviceHeaders)));
    tblDevices->horizontalHeader()->setStretchLastSection(true);
    tblDevices->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblDevices->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblDevices->setTextElideMode(Qt::ElideLeft);
    tblDevices->setWordWrap(false);
    tblDevices->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tblDevices->setItemDelegateForColumn(fleet_cells::kDeviceDetail,
                                         new ElideEndDelegate(tblDevices));
    tblDevices->setMinimumHeight(TableHeightFor(tblDevices, 8));
    layout->addWidget(tblDevices, 2);

    auto* summaryRow = new QHBoxLayout;
    lblSummary = Make<QLabel>(central, "lblSummary");
    chkFailedOnly = Make<QCheckBox>(central, "chkFailedOnly");
    chkInLoader = Make<QCheckBox>(central, "chkInLoader");
    summaryRow->addWidget(lblSummary, 1);
    summaryRow->addWidget(chkFailedOnly);
    summaryRow->addWidget(chkInLoader);
    layout->addLayout(summaryRow);
    lblFleetNote = Make<QLabel>(central, "lblFleetNote");
    lblFleetNote->setStyleSheet(QStringLiteral("color: #c00000"));
    lblFleetNote->setWordWrap(true);
    lblFleetNote->hide();
    layout->addWidget(lblFleetNote);

    // The report's path on a line of its own: whole, however long the folder.
    auto* reportRow = new QHBoxLayout;
    lblReport = Make<PathLabel>(central, "lblReport");
    lblReport->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblReport->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    btnOpenFolder = Make<QPushButton>(central, "btnOpenFolder");
    reportRow->addWidget(lblReport, 1);
    reportRow->addWidget(btnOpenFolder);
    layout->addLayout(reportRow);

    // The rollout's rules, as the command line's --max-failed, --canary and --label.
    auto* rolloutRow = new QHBoxLayout;
    lblFleetMaxFailed = Make<QLabel>(central, "lblFleetMaxFailed");
    edFleetMaxFailed = Make<QLineEdit>(central, "edFleetMaxFailed");
    edFleetMaxFailed->setMaximumWidth(
        edFleetMaxFailed->fontMetrics().horizontalAdvance(QStringLiteral("10000, 100%")) + 16);
    lblFleetCanary = Make<QLabel>(central, "lblFleetCanary");
    edFleetCanary = Make<QLineEdit>(central, "edFleetCanary");
    edFleetCanary->setMaximumWidth(edFleetMaxFailed->maximumWidth());
    lblFleetLinesAtOnce = Make<QLabel>(central, "lblFleetLinesAtOnce");
    edFleetLinesAtOnce = Make<QLineEdit>(central, "edFleetLinesAtOnce");
    edFleetLinesAtOnce->setMaximumWidth(edFleetMaxFailed->maximumWidth());
    lblFleetLabel = Make<QLabel>(central, "lblFleetLabel");
    edFleetLabel = Make<QLineEdit>(central, "edFleetLabel");
    for (const auto& [label, field] :
         {std::pair{lblFleetMaxFailed, edFleetMaxFailed}, std::pair{lblFleetCanary, edFleetCanary},
          std::pair{lblFleetLinesAtOnce, edFleetLinesAtOnce},
          std::pair{lblFleetLabel, edFleetLabel}}) {
        label->setBuddy(field);
        rolloutRow->addWidget(label);
        rolloutRow->addWidget(field, field == edFleetLabel ? 1 : 0);
    }
    chkSkipIdentical = Make<QCheckBox>(central, "chkSkipIdentical");
    rolloutRow->addWidget(chkSkipIdentical);
    layout->addLayout(rolloutRow);

    auto* bottom = new QHBoxLayout;
    btnStart = Make<QPushButton>(central, "btnStart");
    btnCheck = Make<QPushButton>(central, "btnCheck");
    btnVerify = Make<QPushButton>(central, "btnVerify");
    btnStop = Make<QPushButton>(central, "btnStop");
    btnStop->setEnabled(false);
    btnRunFailed = Make<QPushButton>(central, "btnRunFailed");
    btnRunFailed->setEnabled(false);
    btnExportResults = Make<QPushButton>(central, "btnExportResults");
    btnExportResults->setEnabled(false);
    bottom->addStretch(1);
    bottom->addWidget(btnCheck);
    bottom->addWidget(btnVerify);
    bottom->addWidget(btnStart);
    bottom->addWidget(btnStop);
    bottom->addWidget(btnRunFailed);
    bottom->addWidget(btnExportResults);
    layout->addLayout(bottom);
}

void TfrmFleet::ApplyTexts() {
    setFont(LanguageFont(languageIndex_));
    btnFleetSelect->setText(Text(27)); // "1. &Select firmware file"
    lblFleetIds->setText(Text(uprovia::kRowFleetIdsColumn) + QLatin1Char(':'));
    lblFleetLine->setText(Text(34)); // "Speed:"
    btnAddPort->setText(Text(uprovia::kRowFleetAddPort));
    btnAddAddress->setText(Text(uprovia::kRowFleetAddAddress));
    btnRemoveTarget->setText(Text(uprovia::kRowFleetRemove));
    btnImport->setText(Text(uprovia::kRowFleetImport));
    btnExport->setText(Text(uprovia::kRowFleetExport));
    btnStart->setText(Text(uprovia::kRowFleetStart));
    btnCheck->setText(Text(uprovia::kRowFleetCheck));
    btnVerify->setText(Text(uprovia::kRowFleetVerify));
    chkSkipIdentical->setText(Text(uprovia::kRowFleetSkipIdentical));
    btnStop->setText(Text(uprovia::kRowFleetStop));
    btnRunFailed->setText(Text(uprovia::kRowFleetRunFailedAgain));
    btnOpenFolder->setText(Text(uprovia::kRowFleetOpenFolder));
    btnExportResults->setText(Text(uprovia::kRowFleetExportResults));
    chkFailedOnly->setText(Text(uprovia::kRowFleetFailedOnly));
    chkInLoader->setText(Text(uprovia::kRowFleetInLoaderOnly));
    lblFleetMaxFailed->setText(Text(uprovia::kRowFleetMaxFailed));
    lblFleetCanary->setText(Text(uprovia::kRowFleetCanary));
    lblFleetLinesAtOnce->setText(Text(uprovia::kRowFleetLinesAtOnce));
    lblFleetLabel->setText(Text(uprovia::kRowFleetLabel));
    QStringList targetHeaders;
    for (const int row : kTargetHeaders) {
        targetHeaders << (row < 0 ? QString() : Text(row));
    }
    tblTargets->setHorizontalHeaderLabels(targetHeaders);
    QStringList deviceHeaders;
    for (const int row : kDeviceHeaders) {
        deviceHeaders << Text(row);
    }
    tblDevices->setHorizontalHeaderLabels(deviceHeaders);
    for (int row = 0; row < tblTargets->rowCount(); ++row) {
        if (QTableWidgetItem* kind = tblTargets->item(row, 0)) {
            kind->setText(Text(kind->data(Qt::UserRole).toInt() == 0 ? 32 : 33));
        }
    }
    FitColumns();
}

// Each column at least as wide as its header and its widest possible cell in every language,
// each in its own font; the window's smallest size shows every column whole.
void TfrmFleet::FitColumns() {
    constexpr int kCellMargin = 16;
    int widest = 0;
    for (QTableWidget* table : {tblTargets, tblDevices}) {
        int total = 2 * table->frameWidth();
        for (int column = 0; column < table->columnCount(); ++column) {
            int width = 40;
            for (int language = 0; language < uprovia::kLanguageCount; ++language) {
                const QFontMetrics metrics(LanguageFont(language));
                QStringList texts = ColumnSamples(table, column, language);
                const int headerRow =
                    table == tblDevices ? kDeviceHeaders[column] : kTargetHeaders[column];
                if (headerRow >= 0) {
                    texts << TextTable(headerRow, language);
                }
                for (const QString& text : texts) {
                    width = std::max(width, metrics.horizontalAdvance(text) + kCellMargin);
                }
            }
            table->horizontalHeader()->resizeSection(column, width);
            total += width;
        }
        // The refusal column is free text: it takes what is left and wraps in its tooltip.
        table->setMinimumWidth(total);
        widest = std::max(widest, total);
    }
    setMinimumWidth(widest + 2 * centralWidget()->layout()->contentsMargins().left());
}
