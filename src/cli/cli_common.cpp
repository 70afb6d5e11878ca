/*
 * Keeps the table of subcommands sorted by name, parses one subcommand's command line, and writes
 * lines to stdout and stderr. RegisterSubcommand inserts into a function-local static vector, and
 * Subcommands returns a view of that vector. A subcommand calls BeginParser and then
 * ParseCommandLine on the same parser. ParseCommandLine parses the arguments, answers --help,
 * refuses a single-value option given twice, and checks the count of positional arguments. Every
 * refusal goes through UsageError, which writes its lines through PrintError.
 */
#include "cli_common.h"

#include "report/standard_output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace uprovia::cli {
namespace {

// The vector is a function-local static, so it is built on the first call. That first call may
// come from another file's namespace-scope initializer before main, where a namespace-scope vector
// might not yet be constructed.
std::vector<Subcommand>& Registry() {
    static std::vector<Subcommand> subcommands;
    return subcommands;
}

// The bytes are flushed at once so an error line is not held in a buffer; the count that fwrite
// returns is not checked.
void WriteError(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

bool RegisterSubcommand(const Subcommand& subcommand) {
    auto& subcommands = Registry();
    // lower_bound with strcmp keeps the vector sorted by name. A duplicate name is inserted before
    // the entry it equals, and both entries are kept.
    const auto at = std::lower_bound(
        subcommands.begin(), subcommands.end(), subcommand,
        [](const Subcommand& a, const Subcommand& b) { return std::strcmp(a.name, b.name) < 0; });
    subcommands.insert(at, subcommand);
    // Always true, so a file can use the call to initialise a namespace-scope const bool.
    return true;
}

// The span points into the vector's storage, so a later registration that reallocates the vector
// leaves an earlier span dangling.
std::span<const Subcommand> Subcommands() {
    return Registry();
}

void BeginParser(QCommandLineParser& parser, const Subcommand& subcommand) {
    parser.setApplicationDescription(QString::fromUtf8(subcommand.summary));
    const QString name = QString::fromUtf8(subcommand.name);
    // The third argument is the syntax text, so the usage line shows the subcommand's own name in
    // its place.
    parser.addPositionalArgument(name, QString::fromUtf8(subcommand.summary), name);
    parser.addHelpOption();
}

QString FindOptionGivenTwice(const QCommandLineParser& parser) {
    // The links and the targets files add up; every other value would silently replace the one
    // before it, and "--tcp A --id 3 --tcp B --id 7" would reach ID 7 on A.
    static const QStringList repeatable = {QStringLiteral("port"), QStringLiteral("tcp"),
                                           QStringLiteral("targets")};
    const QStringList given = parser.optionNames();
    for (const QString& name : given) {
        // optionNames lists one entry per occurrence, so "--id 3 --id 7" gives ["id", "id"] and a
        // count of 2. The values check leaves out flags, because a flag carries no values.
        if (!repeatable.contains(name) && given.count(name) > 1 && !parser.values(name).isEmpty()) {
            return name;
        }
    }
    return {};
}

std::optional<ExitCode> ParseCommandLine(QCommandLineParser& parser, const Subcommand& subcommand,
                                         const QStringList& arguments, qsizetype minPositional,
                                         qsizetype maxPositional) {
    // parse, unlike process, returns false on an error instead of ending the program, so the
    // refusal can go through UsageError and exit with Usage.
    if (!parser.parse(arguments)) {
        return UsageError(subcommand, parser.errorText());
    }
    if (parser.isSet(QStringLiteral("help"))) {
        WriteStandardOutput(parser.helpText().toUtf8());
        return ExitCode::Ok;
    }
    if (const QString twice = FindOptionGivenTwice(parser); !twice.isEmpty()) {
        return UsageError(subcommand,
                          QStringLiteral("--%1 is given more than once, and a run takes one; "
                                         "different IDs or line settings per link belong in a "
                                         "targets file (--targets FILE)")
                              .arg(twice));
    }
    const QStringList positional = parser.positionalArguments();
    // The subcommand name counts as a positional argument. With a range of 2 to 2, "info a b"
    // gives 3 arguments, and the message names "b", which is at index 2.
    if (positional.size() < minPositional) {
        return UsageError(subcommand, QStringLiteral("missing argument"));
    }
    if (positional.size() > maxPositional) {
        return UsageError(
            subcommand,
            QStringLiteral("unexpected argument \"%1\"").arg(positional.at(maxPositional)));
    }
    // nullopt tells the subcommand to go on with its run.
    return std::nullopt;
}

void PrintLine(const QString& text) {
    WriteStandardOutput(text.toUtf8() + '\n');
}

void PrintError(const QString& text) {
    WriteError("uprovia-cli: " + text.toUtf8() + '\n');
}

ExitCode UsageError(const Subcommand& subcommand, const QString& message) {
    PrintError(message);
    PrintError(
        QStringLiteral("Try 'uprovia-cli %1 --help'.").arg(QString::fromUtf8(subcommand.name)));
    return ExitCode::Usage;
}

} // namespace uprovia::cli
