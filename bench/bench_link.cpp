// How fast an exchange returns once the device's reply is complete, over a real
// pseudo-terminal, and how much CPU the station burns while it waits on a silent TCP peer.
#include "any_link/switching_link.h"
#include "link/check_digits.h"
#include "link/clock.h"
#include "link/exchanger.h"
#include "link/serial_link.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

using namespace uprovia;
using SteadyNs = std::chrono::steady_clock;

namespace {

// Steady-clock nanoseconds. The echo thread and main both stamp with it, so their readings can be
// subtracted across threads.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyNs::now().time_since_epoch())
        .count();
}

// CPU time summed over every thread of this process, the peer thread and Qt's included.
double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A device on the pty's master side that answers every request at once and notes when the
// last byte of its reply went out.
struct EchoDevice {
    // The pty master descriptor: main opens it before start() and closes it only after the thread
    // has joined.
    int master = -1;
    // Written by the device thread after a complete reply and read by main after each exchange,
    // hence atomic.
    std::atomic<std::int64_t> lastReplyNs{0};
    std::atomic<bool> stop{false};
    std::thread thread;

    // The 100 ms poll timeout lets the thread notice stop within about that time even when no
    // traffic arrives; the reply is captured by value.
    void start(const QByteArray& reply) {
        thread = std::thread([this, reply] {
            pollfd pfd{master, POLLIN, 0};
            char buffer[256];
            while (!stop.load()) {
                if (::poll(&pfd, 1, 100) <= 0) {
                    continue;
                }
                const auto n = ::read(master, buffer, sizeof buffer);
                if (n <= 0 || buffer[n - 1] != '\r') {
                    continue; // a request ends with CR; it arrives in one piece here
                }
                const auto written =
                    ::write(master, reply.constData(), static_cast<size_t>(reply.size()));
                // A stamp is taken only when the whole reply went out in one write; a short write
                // leaves the previous stamp in place.
                if (written == reply.size()) {
                    lastReplyNs.store(NowNs());
                }
            }
        });
    }
};

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SystemClock clock;

    // 1. Reply-to-return over a pseudo-terminal.
    EchoDevice device;
    // posix_openpt, grantpt and unlockpt ready the master; ptsname then names the slave that
    // SerialLink opens like a serial port.
    device.master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (device.master < 0 || ::grantpt(device.master) != 0 || ::unlockpt(device.master) != 0) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    const QString slave = QString::fromLocal8Bit(::ptsname(device.master));
    // The checksum covers the STX and the ten digits, since it is computed before the hex digits
    // and CR are appended.
    QByteArray reply = QByteArray(1, '\x02') + "0123456789";
    reply += ByteToHex(XorChecksum(reply)) + '\r';
    device.start(reply);

    SerialLink serial(clock);
    LinkSettings settings;
    settings.ComPortName = slave;
    settings.ComBaudRate = QStringLiteral("115200,e,8,1");
    if (!serial.open(LinkKind::Serial, settings)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(slave));
        return 1;
    }
    Exchanger exchanger(serial, clock);
    std::vector<double> latenciesMs;
    // Each latency runs from the device's stamp to ExchangeSohXor returning, so the time spent
    // sending the request is not in it.
    for (int i = 0; i < 1000; ++i) {
        if (!exchanger.ExchangeSohXor("A")) {
            std::fprintf(stderr, "exchange %d failed\n", i);
            return 1;
        }
        const std::int64_t returned = NowNs();
        latenciesMs.push_back(static_cast<double>(returned - device.lastReplyNs.load()) / 1e6);
    }
    serial.close();
    // Setting stop before join lets the thread leave within one poll timeout, and the master is
    // closed only after that.
    device.stop = true;
    device.thread.join();
    ::close(device.master);

    // 2. CPU share of ten silent TCP exchanges.
    std::promise<quint16> portPromise;
    std::atomic<bool> done{false};
    // Accepts one connection and reads and discards everything on it. The ephemeral port comes
    // back through portPromise, so get() below blocks until the server listens.
    std::thread peer([&] {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        portPromise.set_value(server.serverPort());
        server.waitForNewConnection(5000);
        QTcpSocket* socket = server.nextPendingConnection();
        // A null socket, when no client arrives within 5 s, ends the thread at once.
        while (!done.load() && socket != nullptr) {
            socket->waitForReadyRead(200); // reads and never answers
            socket->readAll();
        }
    });
    SwitchingLink tcp(clock);
    settings.NetIP = QStringLiteral("127.0.0.1");
    settings.NetPort = QString::number(portPromise.get_future().get());
    if (!tcp.open(LinkKind::Tcp, settings)) {
        std::fprintf(stderr, "cannot connect to the silent peer\n");
        return 1;
    }
    Exchanger silent(tcp, clock);
    // Only the ten exchanges are measured; since the peer never answers, the wall time is mostly
    // waiting and cpu/wall is the busy share during it.
    const double cpuBefore = ProcessCpuSeconds();
    const std::int64_t wallBefore = NowNs();
    for (int i = 0; i < 10; ++i) {
        silent.ExchangeSohXor("A");
    }
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    const double wall = static_cast<double>(NowNs() - wallBefore) / 1e9;
    tcp.close();
    // Set after tcp.close(); the peer thread then leaves its loop within one 200 ms wait.
    done = true;
    peer.join();

    std::printf("exchanges: %zu over a pty; silent TCP wait: %.2f s wall, %.4f s cpu\n",
                latenciesMs.size(), wall, cpu);
    // The silent-wait share is 100·cpu/wall, e.g. 0.012 s of CPU over 12 s of wall is 0.1 %.
    std::printf("reply-to-return median %.2f ms p99 %.2f ms; silent-wait cpu %.1f %%\n",
                Percentile(latenciesMs, 0.5), Percentile(latenciesMs, 0.99), 100.0 * cpu / wall);
    return 0;
}
