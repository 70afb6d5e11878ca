// The station's window program.
#include "app/station_settings.h"
#include "trace/trace_file.h"
#include "window/frm_module.h"
#include "window/quit_on_signals.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include <cstdio>
#include <exception>

namespace {

// A trace that cannot be written is refused before any port is opened: exit 2, as a usage
// error, with the reason where the operator looks (a box on Windows, stderr elsewhere).
int RefuseTrace(const QString& path, const QString& reason) {
    const QString message =
        QStringLiteral("cannot write the trace file \"%1\": %2").arg(path, reason);
#ifdef Q_OS_WIN
    QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), message);
#else
    std::fprintf(stderr, "uprovia: %s\n", message.toLocal8Bit().constData());
#endif
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("KELMO"));
    QApplication::setApplicationName(QStringLiteral("Uprovia"));
    QApplication::setApplicationDisplayName(QStringLiteral("Uprovia 0563"));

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
    const QCommandLineOption trace(
        QStringLiteral("trace"),
        QStringLiteral("Write every frame sent and every reply or time-out to FILE (JSON Lines)."),
        QStringLiteral("FILE"));
    parser.addOption(port);
    parser.addOption(file);
    parser.addOption(trace);
    parser.process(app);

    uprovia::TraceFile traceFile;
    const bool tracing = parser.isSet(trace);
    if (tracing && (parser.value(trace).isEmpty() ||
                    !traceFile.open(parser.value(trace), QStringLiteral("uprovia"),
                                    QStringLiteral(UPROVIA_VERSION)))) {
        return RefuseTrace(parser.value(trace), traceFile.errorString());
    }
    const QuitOnSignals quitOnSignals;

    try {
        uprovia::StationSettings settings;
        TfrmModule window(settings,
                          {parser.value(port), parser.value(file), tracing ? &traceFile : nullptr});
        window.show();
        QApplication::exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QApplication::applicationDisplayName(),
                              QString::fromLocal8Bit(error.what()));
    }
    return 0; // the station ends with 0 however its window closed
}
