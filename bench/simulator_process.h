#pragma once

// uprovia-devsim as a child of a benchmark; the pty it prints is where the station reaches it.
#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace uprovia::bench {

class Simulator {
public:
    explicit Simulator(const QStringList& arguments) {
        process_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/uprovia-devsim"),
                       arguments);
        while (process_.waitForReadyRead(10000)) {
            buffer_ += process_.readAllStandardOutput();
            const qsizetype at = buffer_.indexOf("pty ");
            const qsizetype end = buffer_.indexOf('\n', at);
            if (at >= 0 && end > at) {
                pty_ = QString::fromLocal8Bit(buffer_.mid(at + 4, end - at - 4));
                return;
            }
        }
    }
    ~Simulator() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;
    // Empty when the simulator did not start.
    QString pty() const { return pty_; }

private:
    QProcess process_;
    QByteArray buffer_;
    QString pty_;
};

} // namespace uprovia::bench
