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

// uprovia-devsim --count as a child: that many controllers on consecutive TCP ports from
// base(); base() is 0 when it did not start.
class CountSimulator {
public:
    explicit CountSimulator(int count) {
        for (int attempt = 0; attempt < 5 && base_ == 0; ++attempt) {
            // Below 32768, where the system hands out the ports of outgoing connections.
            const int base =
                10000 +
                ((static_cast<int>(QCoreApplication::applicationPid()) + attempt * 53) % 20) * 1000;
            process_.start(
                QCoreApplication::applicationDirPath() + QStringLiteral("/uprovia-devsim"),
                {QStringLiteral("--kind"), QStringLiteral("13"), QStringLiteral("--count"),
                 QString::number(count), QStringLiteral("--tcp"), QString::number(base)});
            QByteArray out;
            while (!out.contains("kind ") && process_.waitForReadyRead(30000)) {
                out += process_.readAllStandardOutput();
            }
            if (out.contains("kind ")) {
                base_ = base;
            } else {
                process_.kill();
                process_.waitForFinished();
            }
        }
    }
    ~CountSimulator() {
        process_.terminate();
        process_.waitForFinished(10000);
    }
    CountSimulator(const CountSimulator&) = delete;
    CountSimulator& operator=(const CountSimulator&) = delete;
    int base() const { return base_; }

private:
    QProcess process_;
    int base_ = 0;
};

} // namespace uprovia::bench
