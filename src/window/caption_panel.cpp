#include "window/caption_panel.h"

#include <QPainter>

CaptionPanel::CaptionPanel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
}

void CaptionPanel::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    update();
}

void CaptionPanel::setColours(const QColor& background, const QColor& textColour) {
    background_ = background;
    textColour_ = textColour;
    update();
}

void CaptionPanel::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        if (background_.isValid()) {
            painter.fillRect(rect(), background_);
        }
        painter.setPen(textColour_);
        painter.setFont(font());
        painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextShowMnemonic, text_);
    }
    QFrame::paintEvent(event); // the frame over the background
}
