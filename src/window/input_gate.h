#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Keeps the operator's input away from one window while it is shut, without disabling a
// widget: mouse, wheel, keys, shortcuts, text input and context menus aimed at the window's
// widgets are swallowed, so the status, the indicator, the bars and the counters keep their
// normal colours while a step runs. Timers, painting and closing the window pass as usual.
class InputGate final : public QObject {
public:
    explicit InputGate(QWidget* window);
    ~InputGate() override;

    void shut();
    void open();
    bool isShut() const { return shut_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool belongsToWindow(QObject* object) const;

    QPointer<QWidget> window_;
    bool shut_ = false;
};
