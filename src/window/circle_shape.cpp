#include "window/circle_shape.h"

#include <QPainter>

CircleShape::CircleShape(QWidget* parent) : QWidget(parent) {}

void CircleShape::setBrushColour(const QColor& colour) {
    if (colour == brush_) {
        return;
    }
    brush_ = colour;
    update();
}

void CircleShape::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(brush_);
    // The circle fits the smaller side, centred, as a circle shape does.
    const int side = qMin(width(), height()) - 1;
    painter.drawEllipse(QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side));
}
