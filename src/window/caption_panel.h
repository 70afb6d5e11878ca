#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

// A panel with a centred caption, the look of the station's status and file panels. The
// caption keeps its own colours when the window is disabled during a step, and an "&" in it
// underlines the next letter, as the step texts expect. Its tooltip is shown as plain text
// whatever it holds: a step's detail carries bytes a device sent, and a path may hold "<".
class CaptionPanel final : public QFrame {
public:
    explicit CaptionPanel(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);

    void setColours(const QColor& background, const QColor& textColour);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor background_;
    QColor textColour_ = Qt::black;
};
