// The station's window program.
#include "app/station_settings.h"
#include "window/frm_module.h"
#include "window/quit_on_signals.h"
#include "window/station_application.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include <exception>
#include <memory>

namespace {

struct WindowOptions {
    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption port;
    QCommandLineOption file;
};

WindowOptions AddOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral("Firmware upgrade station"));
    WindowOptions options{
        parser.addHelpOption(),
        parser.addVersionOption(),
        QCommandLineOption(QStringLiteral("port"),
                           QStringLiteral("Preselect serial port NAME (added to the list if the "
                                          "system lacks it)."),
                           QStringLiteral("NAME")),
        QCommandLineOption(QStringLiteral("file"),
                           QStringLiteral("Start the firmware file dialog at PATH (a folder, or a "
                                          "file to preselect)."),
                           QStringLiteral("PATH")),
    };
    parser.addOption(options.port);
    parser.addOption(options.file);
    return options;
}

// --help and --version only print, so they get an application without windows, which works
// where no display is reachable. A command line that does not parse goes to the full
// application, whose parser then says what is wrong (it also knows Qt's own options).
bool OnlyPrints(int argc, char** argv) {
    QStringList arguments;
    for (int index = 0; index < argc; ++index) {
        arguments.append(QString::fromLocal8Bit(argv[index]));
    }
    QCommandLineParser parser;
    const WindowOptions options = AddOptions(parser);
    return parser.parse(arguments) && (parser.isSet(options.help) || parser.isSet(options.version));
}

} // namespace

int main(int argc, char** argv) {
    const std::unique_ptr<QCoreApplication> app =
        OnlyPrints(argc, argv) ? std::make_unique<QCoreApplication>(argc, argv)
                               : std::make_unique<QApplication>(argc, argv);
    NameStationApplication();
    QCoreApplication::setApplicationVersion(QStringLiteral(UPROVIA_VERSION));

    QCommandLineParser parser;
    const WindowOptions options = AddOptions(parser);
    parser.process(*app); // --help and --version print and end the program here
    const QuitOnSignals quitOnSignals;

    try {
        uprovia::StationSettings settings;
        TfrmModule window(settings, {parser.value(options.port), parser.value(options.file)});
        window.show();
        QApplication::exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, ApplicationTitle(), QString::fromLocal8Bit(error.what()));
    }
    return 0; // the station ends with 0 however its window closed
}
