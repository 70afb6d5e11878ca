#include "app/serial_ports.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSerialPortInfo>

#include <algorithm>

namespace uprovia {

namespace {

// The device file a path finally leads to; udev's links are relative ("../../ttyUSB0").
QString DeviceFile(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// What --port takes for a device file: the name under /dev, or the whole path elsewhere.
QString PortName(const QString& deviceFile) {
    const QString dev = QStringLiteral("/dev/");
    return deviceFile.startsWith(dev) ? deviceFile.mid(dev.size()) : deviceFile;
}

} // namespace

QList<SerialPort> WithStableNames(QList<SerialPort> ports, const QString& stableFolder) {
    // Device file -> the links to it, in name order (entryInfoList sorts).
    QMap<QString, QStringList> linksTo;
    const QFileInfoList links =
        QDir(stableFolder)
            .entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        const QString device = DeviceFile(link.absoluteFilePath());
        if (!device.isEmpty()) {
            linksTo[device].append(link.absoluteFilePath());
        }
    }
    for (SerialPort& port : ports) {
        const QString device = DeviceFile(port.location);
        if (!device.isEmpty()) {
            port.stableNames = linksTo.take(device);
        }
    }
    for (auto unlisted = linksTo.cbegin(); unlisted != linksTo.cend(); ++unlisted) {
        ports.append(
            SerialPort{PortName(unlisted.key()), unlisted.key(), QString(), unlisted.value()});
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPort& a, const SerialPort& b) { return a.name < b.name; });
    return ports;
}

QList<SerialPort> SystemSerialPorts(const QString& stableFolder) {
    QList<SerialPort> ports;
    const QList<QSerialPortInfo> listed = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& port : listed) {
        ports.append(SerialPort{port.portName(), port.systemLocation(), port.description(), {}});
    }
    return WithStableNames(std::move(ports), stableFolder);
}

} // namespace uprovia
