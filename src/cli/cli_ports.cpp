// uprovia-cli ports [--json]: the serial ports this machine offers.
#include "cli_common.h"

#include <QSerialPortInfo>

#include <algorithm>

namespace uprovia::cli {
namespace {

ExitCode RunPorts(const QStringList& arguments);

constexpr Subcommand kPorts{"ports", "Lists the serial ports of this machine.", RunPorts};
[[maybe_unused]] const bool kRegistered = RegisterSubcommand(kPorts);

ExitCode RunPorts(const QStringList& arguments) {
    QCommandLineParser parser;
    BeginParser(parser, kPorts);
    parser.setApplicationDescription(QStringLiteral(
        "Lists the serial ports of this machine, one per line, sorted by name: the name (what\n"
        "--port takes), the system location and the description. No ports, no lines on stdout."));
    const QCommandLineOption json(
        QStringLiteral("json"),
        QStringLiteral("JSON Lines: one object per port and line, "
                       "{\"name\":...,\"location\":...,\"description\":...}; not an array."));
    parser.addOption(json);
    if (const auto exit = ParseCommandLine(parser, kPorts, arguments, 1, 1)) {
        return *exit;
    }

    QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    std::sort(ports.begin(), ports.end(), [](const QSerialPortInfo& a, const QSerialPortInfo& b) {
        return a.portName() < b.portName();
    });
    if (ports.isEmpty() && !parser.isSet(json)) {
        PrintError(QStringLiteral("no serial ports found"));
    }
    qsizetype nameWidth = 0;
    qsizetype locationWidth = 0;
    for (const QSerialPortInfo& port : ports) {
        nameWidth = std::max(nameWidth, port.portName().size());
        locationWidth = std::max(locationWidth, port.systemLocation().size());
    }
    for (const QSerialPortInfo& port : ports) {
        if (parser.isSet(json)) {
            JsonLine()
                .add(QLatin1StringView("name"), port.portName())
                .add(QLatin1StringView("location"), port.systemLocation())
                .add(QLatin1StringView("description"), port.description())
                .print();
        } else {
            PrintLine(QStringLiteral("%1  %2  %3")
                          .arg(port.portName(), -static_cast<int>(nameWidth))
                          .arg(port.systemLocation(), -static_cast<int>(locationWidth))
                          .arg(port.description())
                          .trimmed());
        }
    }
    return ExitCode::Ok;
}

} // namespace
} // namespace uprovia::cli
