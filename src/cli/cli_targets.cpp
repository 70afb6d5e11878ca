/*
 * Copies a step's link options from the parser into TargetOptions for the core to resolve into
 * targets; nothing is checked here, only read.
 */
#include "cli_targets.h"

namespace uprovia::cli {

TargetOptions ReadTargetOptions(const QCommandLineParser& parser, bool severalDevices) {
    TargetOptions options;
    options.severalDevices = severalDevices;
    options.ports = parser.values(QStringLiteral("port"));
    options.hosts = parser.values(QStringLiteral("tcp"));
    // optionNames() lists the options in the order they appeared on the command line, so the
    // resolution can keep the given order of --port and --tcp.
    options.order = parser.optionNames();
    options.ids = parser.value(QStringLiteral("id"));
    // isSet tells an absent --id from one given an empty value, which value() alone cannot.
    options.idsGiven = parser.isSet(QStringLiteral("id"));
    options.line = parser.value(QStringLiteral("line"));
    options.lineGiven = parser.isSet(QStringLiteral("line"));
    // "connect" has no --targets option: it reaches one device.
    if (severalDevices) {
        options.targetsFiles = parser.values(QStringLiteral("targets"));
    }
    return options;
}

} // namespace uprovia::cli
