// The station's window program.
#include "app/station_settings.h"
#include "report/report_file.h"
#include "window/frm_module.h"
#include "window/quit_on_signals.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

struct WindowOptions {
    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption port;
    QCommandLineOption file;
    QCommandLineOption report;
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
        QCommandLineOption(QStringLiteral("report"),
                           QStringLiteral("Append one JSON Lines record per connect and upgrade "
                                          "to FILE."),
                           QStringLiteral("FILE")),
    };
    parser.addOption(options.port);
    parser.addOption(options.file);
    parser.addOption(options.report);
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
    QCoreApplication::setOrganizationName(QStringLiteral("KELMO"));
    QCoreApplication::setApplicationName(QStringLiteral("Uprovia"));
    QCoreApplication::setApplicationVersion(QStringLiteral(UPROVIA_VERSION));

    QCommandLineParser parser;
    const WindowOptions options = AddOptions(parser);
    parser.process(*app); // --help and --version print and end the program here
    QApplication::setApplicationDisplayName(QStringLiteral("Uprovia 0563"));
    const QuitOnSignals quitOnSignals;

    // A record that could not be kept is refused before the window could touch a device.
    uprovia::ReportFile report;
    if (parser.isSet(options.report)) {
        QString problem;
        if (!report.open(parser.value(options.report), &problem)) {
            std::fprintf(stderr, "uprovia: cannot open the report file \"%s\" for appending: %s\n",
                         qUtf8Printable(parser.value(options.report)), qUtf8Printable(problem));
            return 2;
        }
    }

    try {
        uprovia::StationSettings settings;
        TfrmModule window(settings, {parser.value(options.port), parser.value(options.file)});
        window.setReport(report.isOpen() ? &report : nullptr);
        window.show();
        QApplication::exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QApplication::applicationDisplayName(),
                              QString::fromLocal8Bit(error.what()));
    }
    return 0; // the station ends with 0 however its window closed
}
