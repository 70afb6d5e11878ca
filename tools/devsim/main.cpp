// uprovia-devsim: one simulated device, several on one shared line, or many each on a TCP port
// of its own, until interrupted.
#include "command_line.h"
#include "devsim_server.h"
#include "farm_threads.h"
#include "link/open_file_limit.h"
#include "simulated_device.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

namespace {

// Handler for SIGINT and SIGTERM: it ends app.exec(), so the code after it gets to stop the
// transports.
void Quit(int) {
    QCoreApplication::quit();
}

// --count: N devices on ports BASE to BASE + N - 1, shared out among a few threads.
int RunCounted(QCoreApplication& app, const uprovia::devsim::CommandLine& line) {
    using namespace uprovia::devsim;
    // A listener and a connection per device: far beyond the usual soft limit of 1024.
    const std::uint64_t limit = uprovia::RaiseOpenFileLimit();
    // Two descriptors per device plus 32 to spare: 1000 devices need 2032.
    const auto needed = static_cast<std::uint64_t>(line.count) * 2 + 32;
    if (limit < needed) {
        std::fprintf(stderr,
                     "%d devices need about %llu open files, but this process may open only "
                     "%llu (ulimit -Hn)\n",
                     line.count, static_cast<unsigned long long>(needed),
                     static_cast<unsigned long long>(limit));
        return 1;
    }
    std::vector<DeviceOptions> devices = CountedDevices(line);
    // Built before devices is moved into the farms below.
    const SimulatedDevice first(devices.front()); // what every device of the count reports
    const int threads = FarmThreads::ThreadsFor(devices.size());
    FarmThreads farms(std::move(devices), threads, line.imageOut, line.logFile);
    if (!farms.logOpen()) {
        std::fprintf(stderr, "cannot write the log file \"%s\"\n", qUtf8Printable(line.logFile));
        return 1;
    }
    std::uint16_t failed = 0;
    // failed holds the port of the first share, in share order, that could not listen.
    if (!farms.start(static_cast<std::uint16_t>(line.tcpPort), &failed)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", static_cast<unsigned>(failed));
        return 1;
    }
    // The printed range relies on device k listening on base + k.
    std::printf("tcp 127.0.0.1:%d-%d\n", line.tcpPort, line.tcpPort + line.count - 1);
    std::printf("kind %s count %d id %s model \"%s\"\n", qPrintable(line.device.kind), line.count,
                first.deviceIdText().constData(), first.modelField().constData());
    std::fflush(stdout);
    std::signal(SIGINT, Quit);
    std::signal(SIGTERM, Quit);
    const int status = app.exec();
    farms.stop();
    return status;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("uprovia-devsim"));
    using namespace uprovia::devsim;

    CommandLine line;
    QString error;
    // Exit status 2 for a bad command line, 1 for a failure to start.
    if (!ParseCommandLine(QCoreApplication::arguments(), line, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    // Print-only output ends the program without starting any device.
    if (!line.printOnly.isEmpty()) {
        std::fputs(qPrintable(line.printOnly), stdout);
        return 0;
    }
    // A count above zero takes the many-port path; otherwise one device or one shared line is
    // served.
    if (line.count > 0) {
        return RunCounted(app, line);
    }
    DevsimServer server(line.device);
    // The log is opened before any transport starts, as setLogFile requires.
    if (!line.logFile.isEmpty() && !server.setLogFile(line.logFile)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(line.logFile));
        return 1;
    }
    server.setImageOut(line.imageOut);
    // The handler is set before startPty, because startPty hands it to the transport.
    if (line.pty) {
        // After a hang-up the device comes back on a new pseudo-terminal (and the --link path
        // follows it); say where, as at the start.
        server.setPtyReopenHandler([](const QString& slavePath) {
            std::printf("pty %s (again, after the hang-up)\n", qPrintable(slavePath));
            std::fflush(stdout);
        });
        if (!server.startPty(line.linkPath)) {
            std::fprintf(stderr, "cannot open a pseudo-terminal\n");
            return 1;
        }
        std::printf("pty %s\n", qPrintable(server.slavePath()));
    }
    // A negative port means no TCP; 0 lets the system pick, and port() then reports the real one.
    if (line.tcpPort >= 0) {
        if (!server.startTcp(static_cast<std::uint16_t>(line.tcpPort))) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", line.tcpPort);
            return 1;
        }
        std::printf("tcp 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
    }
    QByteArray ids;
    for (const int id : server.deviceIds()) {
        // With bus {1, 2, 3} this builds "0001,0002,0003".
        ids += (ids.isEmpty() ? "" : ",") + QByteArray::number(id).rightJustified(4, '0');
    }
    std::printf("kind %s %s %s model \"%s\" running %d baud, loader %d baud\n",
                qPrintable(line.device.kind), line.device.bus.isEmpty() ? "id" : "bus",
                ids.constData(), server.modelField().constData(), server.runningBaud(),
                server.loaderBaud());
    std::fflush(stdout);

    // The handlers go in only after the startup lines are printed.
    std::signal(SIGINT, Quit);
    std::signal(SIGTERM, Quit);
    const int status = app.exec();
    // Stops the transports explicitly, before the status is returned and the server is destroyed.
    server.stop();
    return status;
}
