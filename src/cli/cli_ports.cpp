// uprovia-cli ports [--json] [--by-id DIR]: the serial ports this machine offers.
#include "app/serial_ports.h"
#include "cli_common.h"

#include <QJsonArray>

#include <algorithm>

namespace uprovia::cli {
namespace {

// Declared ahead so that kPorts can name the function before its body is given.
ExitCode RunPorts(const QStringList& arguments);

constexpr Subcommand kPorts{"ports", "Lists the serial ports of this machine.", RunPorts};
[[maybe_unused]] const bool kRegistered = RegisterSubcommand(kPorts);

ExitCode RunPorts(const QStringList& arguments) {
    QCommandLineParser parser;
    BeginParser(parser, kPorts);
    parser.setApplicationDescription(QStringLiteral(
        "Lists the serial ports of this machine, one per line, sorted by name: the name (what\n"
        "--port takes), the system location, the stable names under /dev/serial/by-id that\n"
        "lead to the same device (--port takes them too, and they survive re-plugging), and\n"
        "the description. No ports, no lines on stdout."));
    const QCommandLineOption json(
        QStringLiteral("json"),
        QStringLiteral("JSON Lines: one object per port and line, {\"name\":...,\"location\":"
                       "...,\"by_id\":[...],\"description\":...}; not an array."));
    // The option has a default, so `parser.value(byId)` always yields a folder even when --by-id
    // is absent.
    const QCommandLineOption byId(QStringLiteral("by-id"),
                                  QStringLiteral("Read the stable names from DIR instead of %1.")
                                      .arg(QLatin1StringView(kSerialByIdFolder)),
                                  QStringLiteral("DIR"), QString::fromLatin1(kSerialByIdFolder));
    parser.addOption(json);
    parser.addOption(byId);
    // Only the subcommand name is accepted as a positional argument; any extra one ends the
    // command.
    if (const auto exit = ParseCommandLine(parser, kPorts, arguments, 1, 1)) {
        return *exit;
    }

    const QList<SerialPort> ports = SystemSerialPorts(parser.value(byId));
    // The error goes to stderr in text mode only; JSON mode prints nothing for no ports, and the
    // exit code stays Ok either way.
    if (ports.isEmpty() && !parser.isSet(json)) {
        PrintError(QStringLiteral("no serial ports found"));
    }
    // A first pass takes the widest value of each column so that the second pass can pad every row
    // to the same widths.
    qsizetype nameWidth = 0;
    qsizetype locationWidth = 0;
    qsizetype stableWidth = 0;
    for (const SerialPort& port : ports) {
        nameWidth = std::max(nameWidth, port.name.size());
        locationWidth = std::max(locationWidth, port.location.size());
        // The stable names are measured joined by single spaces, the same way they are printed
        // below.
        stableWidth = std::max(stableWidth, port.stableNames.join(u' ').size());
    }
    for (const SerialPort& port : ports) {
        // Each port is one JSON object on its own line, never wrapped in an array.
        if (parser.isSet(json)) {
            JsonLine()
                .add(QLatin1StringView("name"), port.name)
                .add(QLatin1StringView("location"), port.location)
                .add(QLatin1StringView("by_id"), QJsonArray::fromStringList(port.stableNames))
                .add(QLatin1StringView("description"), port.description)
                .print();
        } else {
            QStringList columns{port.name.leftJustified(nameWidth),
                                port.location.leftJustified(locationWidth)};
            if (stableWidth > 0) { // the column only where the machine has stable names
                columns.append(port.stableNames.join(u' ').leftJustified(stableWidth));
            }
            columns.append(port.description);
            // Trimming removes the padding left at the end when the description is empty.
            PrintLine(columns.join(QStringLiteral("  ")).trimmed());
        }
    }
    return ExitCode::Ok;
}

} // namespace
} // namespace uprovia::cli
