// Eight kind-"31" readers, each on its own pty paced at 115200 baud by a simulator in a child
// process, upgraded once by uprovia-cli with eight --port options and once from the
// several-devices window (offscreen) in this process. While the window's run goes, a timer on
// the window's thread measures how late it fires: the longest stall of the UI thread.
// The last line sums it up: the window's time over the command line's, and the stall.
// Then the same for 200 kind-"13" controllers over TCP from one simulator (uprovia-devsim
// --count): a list of 200 rows, 200 rows of devices updating as they go.
#include "app/station_settings.h"
#include "fleet/device_progress.h"
#include "window/station_windows.h"

#include "simulator_process.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kReaders = 8;
constexpr int kControllers = 200;
constexpr int kTickMs = 5;

using uprovia::bench::Simulator;

struct WindowRun {
    double seconds = 0;
    qint64 stallMs = 0;
    bool upgraded = false;
};

WindowRun RunFromWindow(const QString& firmware, const std::vector<uprovia::TargetRow>& rows,
                        const QString& folder) {
    uprovia::StationSettings settings(folder + QStringLiteral("/Uprovia.conf"));
    StationWindows windows(settings, {}, nullptr);
    TfrmFleet& fleet = windows.fleet();
    fleet.setToneHook([](int, int) {});
    fleet.selectFile(firmware);
    fleet.setTargetRows(rows);
    fleet.show();

    WindowRun result;
    QEventLoop loop;
    QElapsedTimer wall;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        result.stallMs = std::max(result.stallMs, sinceTick.elapsed() - kTickMs);
        sinceTick.start();
    });
    fleet.setRunHooks({}, [&] {
        result.seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        loop.quit();
    });
    wall.start();
    sinceTick.start();
    tick.start(kTickMs);
    fleet.findChild<QPushButton*>(QStringLiteral("btnStart"))->click();
    if (fleet.running()) {
        loop.exec();
    }
    tick.stop();
    const uprovia::RunTally tally = uprovia::Tally(fleet.lastRuns());
    result.upgraded = !rows.empty() && tally.upgraded == static_cast<int>(fleet.lastRuns().size());
    return result;
}

// uprovia-cli upgrade with these arguments after the file; its wall time, or a negative one
// when not every device was upgraded.
double RunFromCli(const QString& firmware, const QStringList& targets) {
    QProcess cli;
    cli.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer wall;
    wall.start();
    cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/uprovia-cli"),
              QStringList{QStringLiteral("upgrade"), firmware, QStringLiteral("--json")} + targets);
    const bool ended = cli.waitForFinished(600000);
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    return ended && cli.exitCode() == 0 ? seconds : -seconds;
}

bool WriteFirmware(const QString& path, const QByteArray& header, int imageBytes) {
    QByteArray bytes = header.leftJustified(16, '\0');
    for (int at = 0; at < imageBytes; ++at) {
        bytes.append(static_cast<char>((at * 7 + 3) & 0xFF));
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void PrintComparison(int devices, double cliSeconds, const WindowRun& window) {
    std::printf("cli %d devices: %.2f s%s\n", devices, std::abs(cliSeconds),
                cliSeconds > 0 ? "" : " (NOT all upgraded)");
    std::printf("window %d devices: %.2f s%s\n", devices, window.seconds,
                window.upgraded ? "" : " (NOT all upgraded)");
    std::printf("window %d devices: %.2fx cli, ui stall max %lld ms\n", devices,
                window.seconds / std::abs(cliSeconds), static_cast<long long>(window.stallMs));
}

// Eight readers, each on a pty of its own simulator.
bool CompareReaders(const QTemporaryDir& dir) {
    const QString firmware = dir.filePath(QStringLiteral("reader.QLB"));
    if (!WriteFirmware(firmware, "QLVXN7    V1", 64 * 96)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(firmware));
        return false;
    }
    std::vector<std::unique_ptr<Simulator>> simulators;
    QStringList arguments;
    std::vector<uprovia::TargetRow> rows;
    for (int index = 0; index < kReaders; ++index) {
        simulators.push_back(std::make_unique<Simulator>(
            QStringList{QStringLiteral("--kind"), QStringLiteral("31"),
                        QStringLiteral("--wire-rate"), QStringLiteral("115200")}));
        const QString pty = simulators.back()->pty();
        if (pty.isEmpty()) {
            std::fprintf(stderr, "uprovia-devsim did not start\n");
            return false;
        }
        arguments << QStringLiteral("--port") << pty;
        rows.push_back({.kind = uprovia::LinkKind::Serial,
                        .link = pty,
                        .ids = QStringLiteral("1"),
                        .line = QStringLiteral("19200,e,8,1")});
    }
    const double cliSeconds = RunFromCli(firmware, arguments);
    PrintComparison(kReaders, cliSeconds, RunFromWindow(firmware, rows, dir.path()));
    return true;
}

// Two hundred controllers over loopback TCP, one row each.
bool CompareControllers(const QTemporaryDir& dir) {
    const QString firmware = dir.filePath(QStringLiteral("controller.QLB"));
    if (!WriteFirmware(firmware, "QL300GA2   V1", 256 * 8)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(firmware));
        return false;
    }
    const uprovia::bench::CountSimulator simulator(kControllers);
    if (simulator.base() == 0) {
        std::fprintf(stderr, "uprovia-devsim --count did not start\n");
        return false;
    }
    const QString targets = dir.filePath(QStringLiteral("controllers.txt"));
    std::vector<uprovia::TargetRow> rows;
    QFile list(targets);
    if (!list.open(QIODevice::WriteOnly)) {
        return false;
    }
    for (int index = 0; index < kControllers; ++index) {
        const QString address = QStringLiteral("127.0.0.1:%1").arg(simulator.base() + index);
        list.write(QStringLiteral("tcp=%1 id=1\n").arg(address).toLatin1());
        rows.push_back({.kind = uprovia::LinkKind::Tcp,
                        .link = address,
                        .ids = QStringLiteral("1"),
                        .line = {}});
    }
    list.close();
    const double cliSeconds = RunFromCli(firmware, {QStringLiteral("--targets"), targets});
    PrintComparison(kControllers, cliSeconds, RunFromWindow(firmware, rows, dir.path()));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    return CompareReaders(dir) && CompareControllers(dir) ? 0 : 1;
}
