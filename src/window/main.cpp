// The station's window program.
#include "app/station_settings.h"
#include "window/frm_module.h"
#include "window/quit_on_signals.h"
#include "window/station_application.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include <exception>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    NameStationApplication();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Firmware upgrade station"));
    parser.addHelpOption();
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Preselect serial port NAME (added to the list if the system lacks it)."),
        QStringLiteral("NAME"));
    const QCommandLineOption file(
        QStringLiteral("file"),
        QStringLiteral(
            "Start the firmware file dialog at PATH (a folder, or a file to preselect)."),
        QStringLiteral("PATH"));
    parser.addOption(port);
    parser.addOption(file);
    parser.process(app);
    const QuitOnSignals quitOnSignals;

    try {
        uprovia::StationSettings settings;
        TfrmModule window(settings, {parser.value(port), parser.value(file)});
        window.show();
        QApplication::exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, ApplicationTitle(), QString::fromLocal8Bit(error.what()));
    }
    return 0; // the station ends with 0 however its window closed
}
