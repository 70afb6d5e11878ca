#pragma once

#include <QString>

#include <exception>
#include <utility>

class QWidget;

// The error box of an exception that escaped a handler: its message, under the application's
// title, over `parent`. It does not wait: the window goes on as before.
void ShowErrorBox(QWidget* parent, const QString& message);

// Runs a handler of the window's thread; what it throws ends the handler only, shown in the
// error box. Nothing may be thrown back into the toolkit's event loop.
template <typename Handler> void RunGuarded(QWidget* parent, Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        ShowErrorBox(parent, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowErrorBox(parent, QStringLiteral("Unknown exception."));
    }
}
