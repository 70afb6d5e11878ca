#pragma once

// What the subcommands of uprovia-cli share: exit codes, the subcommand table, output helpers.
#include "report/json_line.h"
#include "station/exit_codes.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace uprovia::cli {

using uprovia::ExitCode; // the exit codes of the contract, shared with the record of a run
using uprovia::JsonLine;

// A subcommand gets the whole command line (program, subcommand name, then its own
// arguments), so its QCommandLineParser sees the subcommand name as its first positional
// argument.
struct Subcommand {
    const char* name;
    const char* summary; // one line for the overall help
    ExitCode (*run)(const QStringList& arguments);
};

// Adds a subcommand to main's dispatch. A subcommand's file registers itself with one line at
// namespace scope:
//     const bool kRegistered = RegisterSubcommand({"info", "Shows ...", RunInfo});
// Every .cpp file in src/cli/ is compiled into the executable itself, so the line always runs
// before main.
bool RegisterSubcommand(const Subcommand& subcommand);
// All registered subcommands, by name.
std::span<const Subcommand> Subcommands();

// Prepares a subcommand's parser: its name as the first positional argument (so the usage line
// reads "uprovia-cli [options] info FILE"), then --help.
void BeginParser(QCommandLineParser& parser, const Subcommand& subcommand);
// The first option that takes one value and was given more than once; empty when none was.
// --port, --tcp and --targets may be repeated.
QString FindOptionGivenTwice(const QCommandLineParser& parser);
// Parses the command line; an option that takes one value given twice is a usage error.
// Returns nullopt when the subcommand should go on; otherwise the exit
// code: Ok after printing --help, Usage after printing what was wrong. Positional arguments are
// counted (the subcommand name included) against the range given.
std::optional<ExitCode> ParseCommandLine(QCommandLineParser& parser, const Subcommand& subcommand,
                                         const QStringList& arguments, qsizetype minPositional,
                                         qsizetype maxPositional);

// A line on stdout, a line on stderr (prefixed "uprovia-cli: "). Both are UTF-8 and flushed;
// once stdout has no reader, its lines are dropped (report/standard_output.h).
void PrintLine(const QString& text);
void PrintError(const QString& text);
// A usage error: the message, then a pointer to --help. Returns ExitCode::Usage.
ExitCode UsageError(const Subcommand& subcommand, const QString& message);

} // namespace uprovia::cli
