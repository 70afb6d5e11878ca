// The station's window program.
#include "app/station_settings.h"
#include "report/daily_report.h"
#include "report/report_file.h"
#include "trace/trace_file.h"
#include "window/quit_on_signals.h"
#include "window/station_application.h"
#include "window/station_windows.h"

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
    QCommandLineOption trace;
    QCommandLineOption report;
    QCommandLineOption noReport;
    QCommandLineOption targets;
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
        QCommandLineOption(QStringLiteral("trace"),
                           QStringLiteral("Write every frame sent and every reply or time-out to "
                                          "FILE (JSON Lines)."),
                           QStringLiteral("FILE")),
        QCommandLineOption(QStringLiteral("report"),
                           QStringLiteral("Append one JSON Lines record per connect and upgrade "
                                          "to FILE."),
                           QStringLiteral("FILE")),
        QCommandLineOption(QStringLiteral("no-report"),
                           QStringLiteral("Keep no record of the devices the windows touch (by "
                                          "default a report file per day in the user's data "
                                          "folder).")),
        QCommandLineOption(QStringLiteral("targets"),
                           QStringLiteral("Open the several-devices window with the targets of "
                                          "FILE (one per line: port=NAME or tcp=HOST[:PORT], id=N, "
                                          "line=TEXT)."),
                           QStringLiteral("FILE")),
    };
    parser.addOption(options.port);
    parser.addOption(options.file);
    parser.addOption(options.trace);
    parser.addOption(options.report);
    parser.addOption(options.noReport);
    parser.addOption(options.targets);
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

// A trace that cannot be written is refused before any port is opened: exit 2, as a usage
// error, with the reason where the operator looks (a box on Windows, stderr elsewhere).
int RefuseTrace(const QString& path, const QString& reason) {
    const QString message =
        QStringLiteral("cannot write the trace file \"%1\": %2").arg(path, reason);
#ifdef Q_OS_WIN
    QMessageBox::critical(nullptr, ApplicationTitle(), message);
#else
    std::fprintf(stderr, "uprovia: %s\n", message.toLocal8Bit().constData());
#endif
    return 2;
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

    uprovia::TraceFile traceFile;
    const bool tracing = parser.isSet(options.trace);
    if (tracing && (parser.value(options.trace).isEmpty() ||
                    !traceFile.open(parser.value(options.trace), QStringLiteral("uprovia"),
                                    QStringLiteral(UPROVIA_VERSION)))) {
        return RefuseTrace(parser.value(options.trace), traceFile.errorString());
    }
    traceFile.setLossNotice(
        [](const QString& what) { std::fprintf(stderr, "uprovia: %s\n", qUtf8Printable(what)); });
    const QuitOnSignals quitOnSignals;

    // A record that could not be kept is refused before the window could touch a device.
    // Without --report the records go to today's file in the user's data folder.
    uprovia::ReportFile report;
    if (parser.isSet(options.report) && parser.isSet(options.noReport)) {
        std::fprintf(stderr, "uprovia: --report and --no-report exclude each other\n");
        return 2;
    }
    if (!parser.isSet(options.noReport)) {
        const QString path = parser.isSet(options.report) ? parser.value(options.report)
                                                          : uprovia::TodaysReportPath();
        QString problem;
        // The day's file may be the first in its folder, and each record goes to the file of
        // its own day; a file the operator names must be somewhere that exists.
        const bool opened =
            parser.isSet(options.report)
                ? report.open(path, &problem)
                : !path.isEmpty() && report.openDaily(uprovia::StationDataFolder(), &problem);
        if (path.isEmpty() || !opened) {
            std::fprintf(stderr, "uprovia: cannot open the report file \"%s\" for appending: %s\n",
                         qUtf8Printable(path), qUtf8Printable(problem));
            return 2;
        }
    }

    try {
        uprovia::StationSettings settings;
        StationWindows windows(settings,
                               {parser.value(options.port), parser.value(options.file),
                                tracing ? &traceFile : nullptr},
                               report.isOpen() ? &report : nullptr);
        windows.main().show();
        if (parser.isSet(options.targets)) {
            windows.showFleet();
            windows.fleet().importTargets(parser.value(options.targets));
        }
        QApplication::exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, ApplicationTitle(), QString::fromLocal8Bit(error.what()));
    }
    return 0; // the station ends with 0 however its window closed
}
