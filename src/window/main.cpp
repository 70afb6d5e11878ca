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

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("KELMO"));
    QApplication::setApplicationName(QStringLiteral("Uprovia"));
    QApplication::setApplicationDisplayName(QStringLiteral("Uprovia 0563"));
    QApplication::setApplicationVersion(QStringLiteral(UPROVIA_VERSION));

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
    const QCommandLineOption report(
        QStringLiteral("report"),
        QStringLiteral("Append one JSON Lines record per connect and upgrade to FILE."),
        QStringLiteral("FILE"));
    parser.addOption(port);
    parser.addOption(file);
    parser.addOption(report);
    parser.process(app);

    // A record that could not be kept is refused before the window could touch a device.
    uprovia::ReportFile reportFile;
    if (parser.isSet(report)) {
        QString problem;
        if (!reportFile.open(parser.value(report), &problem)) {
            std::fprintf(stderr, "uprovia: cannot open the report file \"%s\" for appending: %s\n",
                         qUtf8Printable(parser.value(report)), qUtf8Printable(problem));
            return 2;
        }
    }
    const QuitOnSignals quitOnSignals;

    try {
        uprovia::StationSettings settings;
        TfrmModule window(settings, {parser.value(port), parser.value(file)});
        window.setReport(reportFile.isOpen() ? &reportFile : nullptr);
        window.show();
        QApplication::exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QApplication::applicationDisplayName(),
                              QString::fromLocal8Bit(error.what()));
    }
    return 0; // the station ends with 0 however its window closed
}
