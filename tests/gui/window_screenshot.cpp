// Shows the window in one language and saves what the screen shows of it as a PNG.
// Usage: window_screenshot LANGUAGE_NAME OUTPUT.png   (English, ChineseGB or ChineseBIG5)
#include "app/station_settings.h"
#include "window/frm_module.h"

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 3) {
        std::fputs("usage: window_screenshot LANGUAGE_NAME OUTPUT.png\n", stderr);
        return 2;
    }
    QTemporaryDir dir;
    uprovia::StationSettings settings(dir.filePath(QStringLiteral("Uprovia.conf")));
    settings.SaveLanguage(args.at(1));
    TfrmModule window(settings, {QStringLiteral("COM1"), {}});
    window.show();

    int result = 1;
    // The warning box comes 100 ms after showing; close it, let the window repaint, then grab
    // the window's own pixels from the screen.
    QTimer::singleShot(600, &window, [&] {
        for (QMessageBox* box : window.findChildren<QMessageBox*>()) {
            box->accept();
        }
        QTimer::singleShot(300, &window, [&] {
            const QPixmap shot = window.screen()->grabWindow(window.winId());
            result = shot.save(args.at(2)) ? 0 : 1;
            window.close();
        });
    });
    QApplication::exec();
    return result;
}
