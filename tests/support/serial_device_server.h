#pragma once

// A real serial device server for tests: ser2net on 127.0.0.1, bridging one TCP port to a
// serial device (the simulator's pty) at fixed line settings, as an installer's box bridges a
// TCP network to an RS-485 bus.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace uprovia::testing {

class SerialDeviceServer {
public:
    SerialDeviceServer() = default;
    ~SerialDeviceServer();
    SerialDeviceServer(const SerialDeviceServer&) = delete;
    SerialDeviceServer& operator=(const SerialDeviceServer&) = delete;

    // Where ser2net is installed; empty when it is not.
    static QString program();

    // Starts ser2net for `device` at `line` ("9600,e,8,1") and returns once its port accepts
    // connections. False with why() when it cannot.
    bool start(const QString& device, const QString& line);
    quint16 port() const { return port_; }
    const QString& why() const { return why_; }

private:
    bool waitUntilAccepting();

    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    QString why_;
};

} // namespace uprovia::testing
