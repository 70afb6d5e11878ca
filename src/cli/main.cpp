// uprovia-cli: the station's steps without a window. The first argument names a subcommand;
// each subcommand lives in its own cli_<name>.cpp and registers itself (cli_common.h).
#include "cli_common.h"
#include "fleet/open_files.h"
#include "interrupt_signals.h"

#include <QCoreApplication>

namespace {

using namespace uprovia::cli;

// Builds the top-level help text: a fixed usage header, one line for each registered subcommand in
// registration order, then the table of exit codes.
QString OverviewText() {
    QString text = QStringLiteral("Usage: uprovia-cli SUBCOMMAND [options] [arguments]\n"
                                  "\n"
                                  "The firmware-upgrade station without a window.\n"
                                  "\n"
                                  "Subcommands:\n");
    for (const Subcommand& subcommand : Subcommands()) {
        // A field width of -9 left-justifies the name in nine columns, so summaries line up while
        // names stay within nine characters; a seven-letter name such as "connect" gets two
        // padding spaces, and a longer name pushes its summary to the right.
        text += QStringLiteral("  %1 %2\n")
                    .arg(QString::fromUtf8(subcommand.name), -9)
                    .arg(QString::fromUtf8(subcommand.summary));
    }
    text += QStringLiteral(
        "\n"
        "'uprovia-cli SUBCOMMAND --help' shows a subcommand's options and arguments.\n"
        "\n"
        "Exit codes: 0 success; 2 usage error; 3 firmware file error; 4 connect device error;\n"
        "5 firmware file type error; 6 open communication port error; 7 program/download\n"
        "error; 8 verify error; 9 every device upgraded, but a --report record or the\n"
        "--failed-out list could not be written; 130 interrupted by SIGINT, SIGTERM or SIGHUP,\n"
        "or standard output closed (the device stays in its loader; a second signal quits at\n"
        "once).");
    return text;
}

} // namespace

int main(int argc, char** argv) {
    // Runs before anything is written, so a reader that has gone makes a later write fail instead
    // of ending the process.
    IgnoreBrokenPipes();
    const QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("uprovia-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(UPROVIA_VERSION));
    // A run over a thousand lines holds a socket and more for each; the soft limit is often
    // 1024 while the hard one allows far more.
    uprovia::RaiseOpenFileLimit();

    const QStringList arguments = QCoreApplication::arguments();
    // value(1) gives an empty string when no subcommand was given, which reaches the "missing
    // subcommand" error below.
    const QString name = arguments.value(1);
    // These names are checked before the registered subcommands, so none of them is ever looked up
    // as a subcommand.
    if (name == u"-h" || name == u"--help" || name == u"help") {
        PrintLine(OverviewText());
        return static_cast<int>(ExitCode::Ok);
    }
    if (name == u"--version") {
        PrintLine(QStringLiteral("uprovia-cli ") + QCoreApplication::applicationVersion());
        return static_cast<int>(ExitCode::Ok);
    }
    // The first registered subcommand with a matching name runs. It receives the full argument
    // list, with the program at index 0 and its own name at index 1, and its ExitCode becomes the
    // process status.
    for (const Subcommand& subcommand : Subcommands()) {
        if (name == QLatin1StringView(subcommand.name)) {
            return static_cast<int>(subcommand.run(arguments));
        }
    }
    // An empty or unmatched name prints two lines on stderr and exits with the usage code.
    PrintError(name.isEmpty() ? QStringLiteral("missing subcommand")
                              : QStringLiteral("unknown subcommand \"%1\"").arg(name));
    PrintError(QStringLiteral("Try 'uprovia-cli --help'."));
    return static_cast<int>(ExitCode::Usage);
}
