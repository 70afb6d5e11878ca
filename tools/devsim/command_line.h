#pragma once

#include "device_options.h"

#include <QStringList>

#include <vector>

namespace uprovia::devsim {

// Everything the executable takes from its command line.
struct CommandLine {
    DeviceOptions device;
    bool pty = true;
    QString linkPath;
    int tcpPort = -1; // -1: no TCP server
    // With --count: that many devices, device k alone on TCP port tcpPort + k, no pty.
    int count = 0;
    // With --count: the faults and the model of device k, where --fault-device K named them.
    QMap<int, Faults> faultsByNumber;
    QMap<int, QByteArray> modelByNumber;
    QString logFile;
    QString imageOut;
    // Set by --help and --version: the program prints this on stdout and ends with 0.
    QString printOnly;
};

// Parses the arguments (program name first). On failure returns false with a message.
bool ParseCommandLine(const QStringList& arguments, CommandLine& out, QString& error);

// With --count: each device's options, device k at index k.
std::vector<DeviceOptions> CountedDevices(const CommandLine& line);

} // namespace uprovia::devsim
