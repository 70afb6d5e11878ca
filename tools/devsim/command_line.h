#pragma once

#include "device_options.h"

#include <QStringList>

namespace uprovia::devsim {

// Everything the executable takes from its command line.
struct CommandLine {
    DeviceOptions device;
    bool pty = true;
    QString linkPath;
    int tcpPort = -1; // -1: no TCP server
    QString logFile;
    QString imageOut;
    // Set by --help and --version: the program prints this on stdout and ends with 0.
    QString printOnly;
};

// Parses the arguments (program name first). On failure returns false with a message.
bool ParseCommandLine(const QStringList& arguments, CommandLine& out, QString& error);

} // namespace uprovia::devsim
