/*
 * Maps a port name, as typed or stored, to a device path.
 */
#include "link/port_names.h"

#include <QRegularExpression>

namespace uprovia {

QString SerialDevicePath(const QString& portName) {
#ifdef Q_OS_WIN
    return QStringLiteral("\\\\.\\") + portName;
#else
    if (portName.startsWith(u'/')) {
        return portName;
    }
    static const QRegularExpression comName(QStringLiteral("^COM([1-9][0-9]{0,2})$"));
    const auto match = comName.match(portName);
    // COM1 becomes /dev/ttyS0; COM0 and four-digit numbers do not match and fall through to /dev.
    if (match.hasMatch()) {
        return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1);
    }
    return QStringLiteral("/dev/") + portName;
#endif
}

} // namespace uprovia
