#include "window/path_label.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>

namespace {

// The ellipsis a cut folder shows, and the separator the system's paths read with.
const QString kEllipsis = QStringLiteral("\u2026");

} // namespace

void PathLabel::setPath(const QString& text, const QString& path) {
    text_ = text;
    path_ = path;
    setToolTip(path);
    updateGeometry();
    fit();
}

QString PathLabel::shown(const QString& folder) const {
    if (path_.isEmpty()) {
        return text_;
    }
    const QString name = QFileInfo(path_).fileName();
    return text_.arg(folder.isEmpty() ? name : folder + QDir::separator() + name);
}

QSize PathLabel::minimumSizeHint() const {
    const QSize hint = QLabel::minimumSizeHint();
    const int margins = contentsMargins().left() + contentsMargins().right() + 2 * margin();
    return {fontMetrics().horizontalAdvance(shown(kEllipsis)) + margins + 1, hint.height()};
}

void PathLabel::fit() {
    if (path_.isEmpty()) {
        setText(text_);
        return;
    }
    const QString folder = QDir::toNativeSeparators(QFileInfo(path_).path());
    const QFontMetrics metrics = fontMetrics();
    const int room = contentsRect().width() - 2 * margin();
    QString text = shown(folder);
    if (metrics.horizontalAdvance(text) > room) {
        // What the folder may take: the room less the text around it and the name.
        const int rest = metrics.horizontalAdvance(shown(QString())) +
                         metrics.horizontalAdvance(QDir::separator());
        // A line is shaped as a whole: its width can exceed the sum of its parts' by a pixel
        // or two (Chinese fonts), so the folder's share shrinks until the whole fits.
        int budget = std::max(room - rest, 0);
        for (;;) {
            const QString cut = metrics.elidedText(folder, Qt::ElideMiddle, budget);
            text = shown(cut.isEmpty() ? kEllipsis : cut);
            const int over = metrics.horizontalAdvance(text) - room;
            if (over <= 0 || budget == 0) {
                break;
            }
            budget = std::max(budget - over, 0);
        }
    }
    setText(text);
}

void PathLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void PathLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        fit();
    }
}
