#pragma once

// What the several-devices window's parts share of its two tables: the columns, the colours of
// a device's end, and cells that show their text as it is.
#include <algorithm>

#include <QColor>
#include <QHeaderView>
#include <QString>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTextDocument>

namespace fleet_cells {

// Columns of tblTargets.
enum TargetColumn {
    kTargetKind = 0,
    kTargetLink,
    kTargetIds,
    kTargetLine,
    kTargetName,
    kTargetProblem
};
// What a target row's first cell holds beyond its text (Qt::UserRole: 0 serial, 1 TCP): the
// comments of the targets file it came from.
inline constexpr int kLinesBeforeRole = Qt::UserRole + 1;
inline constexpr int kCommentRole = Qt::UserRole + 2;
// Columns of tblDevices.
enum DeviceColumn {
    kDeviceTarget = 0,
    kDeviceId,
    kDeviceName,
    kDeviceModel,
    kDeviceState,
    kDeviceResult,
    kDeviceDetail, // beside the result, so a narrow window still shows why
    kDeviceRetries,
    kDeviceSeconds,
};

// The result cell's background: upgraded, failed, and stopped by the operator (the device is
// not at fault, and is most likely still in its loader). This window's own colours, as a
// traffic light reads: the main window keeps the yellow its status has always had for success.
inline const QColor kResultOk(0, 140, 60);
inline const QColor kResultFailed(200, 0, 0);
inline const QColor kResultStopped(255, 176, 80);
// Texts that say all went well, and texts that say something did not.
inline const QColor kTextGood(0, 128, 0);
inline const QColor kTextBad(192, 0, 0);

// A cell's order when its column is sorted, before its text (Qt::UserRole + 10): the result
// column sorts by how badly the device fared, so the failures stand together.
inline constexpr int kSortRole = Qt::UserRole + 10;

// A tooltip that shows the text as it is: a detail that happens to look like markup is
// escaped, never rendered.
inline QString PlainToolTip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

// A cell that sorts numbers as numbers ("9" before "10", "2.5" before "12.0"), other texts as
// the operator's locale orders them.
class SortableCell final : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    bool operator<(const QTableWidgetItem& other) const override {
        const QVariant myRank = data(kSortRole);
        const QVariant theirRank = other.data(kSortRole);
        if (myRank.isValid() && theirRank.isValid() && myRank.toInt() != theirRank.toInt()) {
            return myRank.toInt() < theirRank.toInt();
        }
        bool mine = false;
        bool theirs = false;
        const double left = text().toDouble(&mine);
        const double right = other.text().toDouble(&theirs);
        if (mine && theirs) {
            return left < right;
        }
        return QString::localeAwareCompare(text(), other.text()) < 0;
    }
};

// A cell the operator reads but does not edit.
inline QTableWidgetItem* Cell(const QString& text) {
    auto* item = new SortableCell(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// Widens a column to its widest cell; never narrows it below the width its texts were fitted to.
inline void WidenToContents(QTableWidget* table, int column) {
    QHeaderView* header = table->horizontalHeader();
    const QAbstractItemView* view = table; // where the hint is public
    header->resizeSection(column,
                          std::max(header->sectionSize(column), view->sizeHintForColumn(column)));
}

} // namespace fleet_cells
