// The several-devices window's controls, their texts in each language, and the column widths
// at which every text fits.
#include "window/frm_fleet.h"

#include "app/port_list.h"
#include "station/text_table.h"
#include "window/drop_down_combo_box.h"
#include "window/elide_end_delegate.h"
#include "window/fleet_cells.h"
#include "window/key_action.h"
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
#include <QSplitter>
#include <QStyle>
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

// The header rows of each table's columns, in the order of fleet_cells' columns; -1: a column
// without a header text.
constexpr int kTargetHeaders[] = {-1,
                                  uprovia::kRowFleetLinkColumn,
                                  uprovia::kRowFleetIdsColumn,
                                  uprovia::kRowFleetLineColumn,
                                  uprovia::kRowFleetNameColumn,
                                  uprovia::kRowFleetProblemColumn};
constexpr int kDeviceHeaders[] = {uprovia::kRowFleetTargetColumn, uprovia::kRowFleetIdColumn,
                                  uprovia::kRowFleetNameColumn,   uprovia::kRowFleetModelColumn,
                                  uprovia::kRowFleetStateColumn,  uprovia::kRowFleetResultColumn,
                                  uprovia::kRowFleetDetailColumn, uprovia::kRowFleetRetriesColumn,
                                  uprovia::kRowFleetSecondsColumn};

// What else a column shows, beyond its header, that must fit at the smallest size: sample cells
// at their widest. A name and a detail are free text: they get room for their start.
QStringList ColumnSamples(const QTableWidget* table, int column, int language) {
    using namespace fleet_cells;
    QStringList samples;
    if (table->objectName() == QLatin1String("tblDevices")) {
        switch (column) {
        case kDeviceTarget:
            samples << QStringLiteral("/dev/ttyUSB10") << QStringLiteral("192.168.100.100:5003");
            break;
        case kDeviceId:
            samples << QStringLiteral("9999");
            break;
        case kDeviceName:
            samples << QStringLiteral("Door 121 east");
            break;
        case kDeviceModel:
            samples << QStringLiteral("QLVXJ7-CX ");
            break;
        case kDeviceState:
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
        case kDeviceResult:
            for (const int row : {9, 10, 13, 14, 15, 17, 20, 23}) { // the texts a run ends on
                samples << TextTable(row, language);
            }
            samples << TextTable(uprovia::kRowResultNotRun, language)
                    << TextTable(uprovia::kRowResultInterrupted, language);
            break;
        case kDeviceDetail:
            // Where an erased device was left, the detail's most pressing start.
            samples << TextTable(uprovia::kRowDeviceInLoader, language).arg(QString()) +
                           QStringLiteral("no loader");
            break;
        case kDeviceRetries:
            samples << QStringLiteral("99/99/99");
            break;
        case kDeviceSeconds:
            samples << QStringLiteral("9999.9");
            break;
        default:
            break;
        }
    } else {
        switch (column) {
        case kTargetKind:
            samples << TextTable(32, language) << TextTable(33, language); // COM, NET
            break;
        case kTargetLink:
            samples << QStringLiteral("/dev/ttyUSB10");
            break;
        case kTargetIds:
            samples << QStringLiteral("1,4,10-20");
            break;
        case kTargetLine:
            samples << QStringLiteral("115200,n,8,1");
            break;
        case kTargetName:
            samples << QStringLiteral("Door 121 east");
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
    lblFleetOtherFile = Make<QLabel>(central, "lblFleetOtherFile");
    lblFleetOtherFile->setStyleSheet(QStringLiteral("color: %1").arg(fleet_cells::kTextBad.name()));
    lblFleetOtherFile->setSizePolicy(QSizePolicy::Ignored,
                                     QSizePolicy::Preferred); // whole in its tooltip
    lblFleetOtherFile->hide();
    layout->addWidget(lblFleetOtherFile);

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
    edFleetName = Make<QLineEdit>(central, "edFleetName");
    lblFleetName = Make<QLabel>(central, "lblFleetName");
    lblFleetName->setBuddy(edFleetName);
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
    addRow->addWidget(lblFleetName, 2, 1);
    addRow->addWidget(edFleetName, 2, 2);
    // Enter in the address adds its row, as in the port's field: typing a list needs no mouse.
    cmbFleetPort->setInsertPolicy(QComboBox::NoInsert);
    new KeyAction(cmbFleetPort, {Qt::Key_Return, Qt::Key_Enter}, [this] {
        if (btnAddPort->isEnabled()) {
            btnAddPort->click();
        }
    });
    connect(edFleetAddress, &QLineEdit::returnPressed, this, [this] {
        if (btnAddAddress->isEnabled()) {
            btnAddAddress->click();
        }
    });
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
    // Delete takes the selected rows out, as Remove does; a cell being edited keeps its keys.
    new KeyAction(tblTargets, {Qt::Key_Delete}, [this] {
        if (btnRemoveTarget->isEnabled()) {
            btnRemoveTarget->click();
        }
    });

    // The run.
    tblDevices = Make<QTableWidget>(central, "tblDevices");
    tblDevices->setColumnCount(static_cast<int>(std::size(kDeviceHeaders)));
    tblDevices->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblDevices->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblDevices->setTextElideMode(Qt::ElideLeft);
    tblDevices->setWordWrap(false);
    tblDevices->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tblDevices->setItemDelegateForColumn(fleet_cells::kDeviceDetail,
                                         new ElideEndDelegate(tblDevices));
    tblDevices->setMinimumHeight(TableHeightFor(tblDevices, 8));
    // The detail takes what the other columns leave; it comes right after the result.
    tblDevices->horizontalHeader()->setStretchLastSection(false);
    tblDevices->horizontalHeader()->setSectionResizeMode(fleet_cells::kDeviceDetail,
                                                         QHeaderView::Stretch);

    // The two tables share the height the window has, as the operator moves the line between.
    auto* tables = Make<QSplitter>(central, "splFleetTables");
    tables->setOrientation(Qt::Vertical);
    tables->setChildrenCollapsible(false);
    tables->addWidget(tblTargets);
    tables->addWidget(tblDevices);
    tables->setStretchFactor(0, 1);
    tables->setStretchFactor(1, 1);
    layout->addWidget(tables, 1);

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
    lblFleetName->setText(Text(uprovia::kRowFleetNameColumn) + QLatin1Char(':'));
    // What a field or button does where its caption cannot say it all.
    const std::pair<QWidget*, int> hints[] = {
        {lblFleetMaxFailed, uprovia::kRowFleetMaxFailedTip},
        {edFleetMaxFailed, uprovia::kRowFleetMaxFailedTip},
        {lblFleetCanary, uprovia::kRowFleetCanaryTip},
        {edFleetCanary, uprovia::kRowFleetCanaryTip},
        {lblFleetLabel, uprovia::kRowFleetLabelTip},
        {edFleetLabel, uprovia::kRowFleetLabelTip},
        {btnCheck, uprovia::kRowFleetCheckTip},
        {btnStop, uprovia::kRowFleetStopTip},
    };
    for (const auto& [widget, row] : hints) {
        widget->setToolTip(Text(row));
    }
    QStringList targetHeaders;
    for (const int row : kTargetHeaders) {
        targetHeaders << (row < 0 ? QString() : Text(row));
    }
    // The last column says what a check of the lines found once one has filled it.
    targetHeaders.back() =
        Text(targetsShowCheck_ ? uprovia::kRowFleetCheckColumn : uprovia::kRowFleetProblemColumn);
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
                if (table == tblTargets && column == fleet_cells::kTargetProblem) {
                    texts << TextTable(uprovia::kRowFleetCheckColumn, language);
                }
                for (const QString& text : texts) {
                    width = std::max(width, metrics.horizontalAdvance(text) + kCellMargin);
                }
            }
            table->horizontalHeader()->resizeSection(column, width);
            total += width;
        }
        // The row numbers (up to 9999) and a vertical scroll bar take their room too, so the
        // last column is not pushed out of sight at the smallest size.
        total += QFontMetrics(LanguageFont(0)).horizontalAdvance(QStringLiteral("99999")) +
                 table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
        // The refusal column is free text: it takes what is left and wraps in its tooltip.
        table->setMinimumWidth(total);
        widest = std::max(widest, total);
    }
    setMinimumWidth(widest + 2 * centralWidget()->layout()->contentsMargins().left());
}
