#pragma once

// Draws a column's cells on one line with the end of a long text cut off ("..."), whatever the
// view's own elide mode: a reason or a detail is read from its start, while the view keeps the
// end of a port name. The whole text is in the cell's tooltip.
#include <QStyledItemDelegate>

class ElideEndDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideRight;
        option->features &= ~QStyleOptionViewItem::WrapText;
    }
};
