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
enum TargetColumn { kTargetKind = 0, kTargetLink, kTargetIds, kTargetLine, kTargetProblem };
// What a target row's first cell holds beyond its text (Qt::UserRole: 0 serial, 1 TCP): the
// comments of the targets file it came from.
inline constexpr int kLinesBeforeRole = Qt::UserRole + 1;
inline constexpr int kCommentRole = Qt::UserRole + 2;
// Columns of tblDevices.
enum DeviceColumn {
    kDeviceTarget = 0,
    kDeviceId,
    kDeviceModel,
    kDeviceState,
    kDeviceResult,
    kDeviceRetries,
    kDeviceSeconds,
    kDeviceDetail,
};

// The result cell's background: upgraded, failed, and stopped by the operator (the device is
// not at fault, and is most likely still in its loader).
inline const QColor kResultOk(255, 255, 0);
inline const QColor kResultFailed(255, 0, 0);
inline const QColor kResultStopped(255, 176, 80);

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
