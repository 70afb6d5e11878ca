#pragma once

// A label that shows a file's path in a text ("Report: %1") at whatever width it is given: when
// the whole does not fit, the folder is cut in its middle and the file's name (a daily report's
// date) stays whole. Its smallest width still shows the text around the path and the name.
#include <QLabel>

class PathLabel final : public QLabel {
public:
    using QLabel::QLabel;

    // `text` with %1 where the path goes; an empty path shows `text` as it is.
    void setPath(const QString& text, const QString& path);
    QSize minimumSizeHint() const override;
    // No wider than the smallest: a long folder never widens the window, it is cut instead.
    QSize sizeHint() const override { return minimumSizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();
    QString shown(const QString& folder) const;

    QString text_;
    QString path_;
};
