#pragma once

// --trace FILE for the subcommands that touch a link.
#include "cli_common.h"
#include "trace/trace_file.h"

#include <QCommandLineParser>

#include <memory>
#include <optional>

namespace uprovia::cli {

void AddTraceOption(QCommandLineParser& parser);

// Opens the file --trace names, before any device is touched; *file stays empty without the
// option. A file that cannot be written is a usage error: returns ExitCode::Usage after saying
// why.
std::optional<ExitCode> OpenTraceOption(const QCommandLineParser& parser,
                                        const Subcommand& subcommand,
                                        std::unique_ptr<TraceFile>& file);

} // namespace uprovia::cli
