#include "window/edit_field_font.h"

#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace {

// QLineEdit keeps one pixel above and below its text.
constexpr int kLineEditVerticalMargins = 2;
constexpr int kSmallestPixels = 8;

// The height the box's line edit gets, as QComboBox lays it out.
int EditFieldHeight(const QComboBox& box) {
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.editable = box.isEditable();
    option.frame = box.hasFrame();
    return box.style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box)
        .height();
}

int LineHeight(const QFont& font) {
    const QFontMetrics metrics(font);
    return metrics.ascent() + metrics.descent();
}

} // namespace

void FitFontToEditField(QComboBox& box, const QFont& font) {
    const int room = EditFieldHeight(box) - kLineEditVerticalMargins;
    QFont fitted = font;
    if (LineHeight(fitted) > room) {
        int pixels = QFontInfo(font).pixelSize();
        while (pixels > kSmallestPixels && LineHeight(fitted) > room) {
            fitted.setPixelSize(--pixels);
        }
    }
    box.setFont(fitted);
}
