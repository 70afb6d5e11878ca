#include "window/caption_panel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>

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

// QToolTip takes text that looks like HTML for rich text ("<b>x</b>" would show a bold x), so
// the tooltip goes out converted, its line breaks and spaces kept as the plain text had them.
bool CaptionPanel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && !toolTip().isEmpty()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(),
                           Qt::convertFromPlainText(toolTip(), Qt::WhiteSpacePre), this, QRect(),
                           toolTipDuration());
        return true;
    }
    return QFrame::event(event);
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
