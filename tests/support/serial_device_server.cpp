#include "serial_device_server.h"

#include "link/line_settings.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

namespace uprovia::testing {
namespace {

// ser2net's way of writing a line: "9600e81".
QString Ser2netLine(const LineSettings& line) {
    static const char parities[] = {'n', 'e', 'o', 'm', 's'};
    return QStringLiteral("%1%2%3%4")
        .arg(line.baudRate)
        .arg(QLatin1Char(parities[static_cast<int>(line.parity)]))
        .arg(line.dataBits)
        .arg(line.stopBits == StopBits::One ? 1 : 2);
}

// A port nobody listens on right now: the system's pick for a server that then closes.
quint16 FreePort() {
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

} // namespace

SerialDeviceServer::~SerialDeviceServer() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
}

QString SerialDeviceServer::program() {
    QString path = QStandardPaths::findExecutable(QStringLiteral("ser2net"));
    if (path.isEmpty()) {
        path = QStandardPaths::findExecutable(
            QStringLiteral("ser2net"),
            {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    }
    return path;
}

bool SerialDeviceServer::start(const QString& device, const QString& line) {
    const auto parsed = ParseLineSettings(line.toLatin1());
    port_ = FreePort();
    if (!parsed || port_ == 0 || !dir_.isValid() || program().isEmpty()) {
        why_ = QStringLiteral("no line, port, directory or program for ser2net");
        return false;
    }
    // kickolduser: the station reconnects between steps, sometimes before the server has seen
    // the earlier connection go.
    const QString config = QStringLiteral("connection: &station\n"
                                          "  accepter: tcp,127.0.0.1,%1\n"
                                          "  enable: on\n"
                                          "  connector: serialdev,%2,%3,local\n"
                                          "  options:\n"
                                          "    kickolduser: true\n")
                               .arg(port_)
                               .arg(device, Ser2netLine(*parsed));
    QFile file(dir_.filePath(QStringLiteral("ser2net.yaml")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        why_ = QStringLiteral("cannot write the configuration");
        return false;
    }
    file.close();
    // In the foreground, without UUCP lock files, its pid file in our directory.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(program(), {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-P"),
                               dir_.filePath(QStringLiteral("ser2net.pid")), QStringLiteral("-c"),
                               file.fileName()});
    if (!process_.waitForStarted(5000)) {
        why_ = process_.errorString();
        return false;
    }
    return waitUntilAccepting();
}

// ser2net says nothing when its port is ready: try to connect until it accepts. A refusal comes
// back at once; between tries the wait ends early if ser2net exits.
bool SerialDeviceServer::waitUntilAccepting() {
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port_);
        if (probe.waitForConnected(1000)) {
            probe.abort();
            return true;
        }
        if (process_.waitForFinished(20)) {
            why_ = QStringLiteral("ser2net exited: ") + QString::fromLocal8Bit(process_.readAll());
            return false;
        }
    }
    why_ = QStringLiteral("ser2net's port %1 never accepted").arg(port_);
    return false;
}

} // namespace uprovia::testing
