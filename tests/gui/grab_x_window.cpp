// Saves what the screen shows of one X window (any program's) as a PNG: the operator-path
// script takes its screenshots of the running station with it.
// Usage: grab_x_window WINDOW_ID OUTPUT.png   (the ID as xdotool prints it, decimal)
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb"); // the window lives on the X server, not offscreen
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    bool isNumber = false;
    const WId window = args.size() == 3 ? args.at(1).toULongLong(&isNumber) : 0;
    if (!isNumber || QGuiApplication::primaryScreen() == nullptr) {
        std::fputs("usage: grab_x_window WINDOW_ID OUTPUT.png (on an X display)\n", stderr);
        return 2;
    }
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(window);
    return !shot.isNull() && shot.save(args.at(2)) ? 0 : 1;
}
