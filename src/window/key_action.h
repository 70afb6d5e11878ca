#pragma once

// Runs an action when one of some keys is pressed on a widget itself, or reaches it from a child
// that left the key alone (a combo box's line edit leaves Enter to it); a child that takes its
// keys (a table's cell editor) keeps them. The widget's own handling of the key is skipped.
#include <QEvent>
#include <QKeyEvent>
#include <QList>
#include <QObject>

#include <functional>
#include <initializer_list>
#include <utility>

class KeyAction final : public QObject {
public:
    KeyAction(QObject* watched, std::initializer_list<int> keys, std::function<void()> action)
        : QObject(watched), keys_(keys), action_(std::move(action)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::KeyPress &&
            keys_.contains(static_cast<QKeyEvent*>(event)->key()) &&
            static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
            action_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QList<int> keys_;
    std::function<void()> action_;
};
