/*
 * Declares --trace and opens the file it names before any link is used. The opened TraceFile is
 * handed to the caller only once it is open, and a bad path ends the subcommand with a usage
 * error.
 */
#include "cli_trace.h"

namespace uprovia::cli {

void AddTraceOption(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("trace"),
                      QStringLiteral("Write every frame sent and every reply or time-out to FILE "
                                     "(JSON Lines)."),
                      QStringLiteral("FILE")});
}

std::optional<ExitCode> OpenTraceOption(const QCommandLineParser& parser,
                                        const Subcommand& subcommand,
                                        std::unique_ptr<TraceFile>& file) {
    if (!parser.isSet(QStringLiteral("trace"))) {
        return std::nullopt;
    }
    const QString path = parser.value(QStringLiteral("trace"));
    auto opened = std::make_unique<TraceFile>();
    // An empty value is refused like an unwritable path, so --trace "" is a usage error and does
    // not silently trace nothing.
    if (path.isEmpty() ||
        !opened->open(path, QStringLiteral("uprovia-cli"), QStringLiteral(UPROVIA_VERSION))) {
        return UsageError(subcommand, QStringLiteral("cannot write the trace file \"%1\": %2")
                                          .arg(path, opened->errorString()));
    }
    // Whatever the file reports through its loss notice is printed through PrintError instead of
    // stopping the run.
    opened->setLossNotice([](const QString& what) { PrintError(what); });
    // file is assigned only on success, so after an error the caller's pointer is left untouched.
    file = std::move(opened);
    return std::nullopt;
}

} // namespace uprovia::cli
