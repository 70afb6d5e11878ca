#include "window/input_gate.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace {

bool IsOperatorInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

InputGate::InputGate(QWidget* window) : QObject(window), window_(window) {}

InputGate::~InputGate() {
    open();
}

void InputGate::shut() {
    if (!shut_) {
        shut_ = true;
        qApp->installEventFilter(this);
    }
}

void InputGate::open() {
    if (shut_) {
        shut_ = false;
        qApp->removeEventFilter(this);
    }
}

// The window's own widgets, the platform window behind them, and objects that hang off a
// widget (shortcuts, actions). Popups and dialogs are windows of their own and stay usable.
bool InputGate::belongsToWindow(QObject* object) const {
    if (window_ == nullptr) {
        return false;
    }
    if (auto* platformWindow = qobject_cast<QWindow*>(object)) {
        return platformWindow == window_->windowHandle();
    }
    for (QObject* owner = object; owner != nullptr; owner = owner->parent()) {
        if (auto* widget = qobject_cast<QWidget*>(owner)) {
            return widget->window() == window_;
        }
    }
    return false;
}

bool InputGate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && belongsToWindow(watched)) {
        // Claimed by the focus widget, a key starts no shortcut; the key itself is then
        // swallowed as a key press.
        event->accept();
        return true;
    }
    if (IsOperatorInput(event->type()) && belongsToWindow(watched)) {
        return true;
    }
    return QObject::eventFilter(watched, event);
}
