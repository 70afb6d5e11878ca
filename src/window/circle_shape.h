#pragma once

#include <QColor>
#include <QWidget>

// shComm: the round link indicator. Painted in its brush colour whether or not the window is
// enabled, so it keeps blinking while a step has the window disabled.
class CircleShape final : public QWidget {
public:
    explicit CircleShape(QWidget* parent = nullptr);

    QColor brushColour() const { return brush_; }
    void setBrushColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor brush_ = Qt::red;
};
