#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace uprovia {

// A serial port as the operator picks it: the name the port box and --port take, the device
// file, the system's description, and the stable names that lead to the same device.
struct SerialPort {
    QString name;
    QString location;
    QString description;
    QStringList stableNames; // full paths of links, sorted; empty where the system has none
};

// Where udev keeps a link per serial adapter named after its vendor, model and serial number:
// unlike ttyUSB0 such a name stays the same whichever order the adapters were plugged in.
inline constexpr char kSerialByIdFolder[] = "/dev/serial/by-id";

// Gives each port the links in stableFolder that resolve to its device file, and adds a port
// for each device a link resolves to that the list lacks (named as --port takes it). Links
// that resolve to nothing are left out. The result is sorted by name.
QList<SerialPort> WithStableNames(QList<SerialPort> ports, const QString& stableFolder);

// The ports the system lists (QSerialPortInfo), with their stable names from stableFolder.
QList<SerialPort>
SystemSerialPorts(const QString& stableFolder = QString::fromLatin1(kSerialByIdFolder));

} // namespace uprovia
