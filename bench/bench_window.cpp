// Eight kind-"31" readers, each on its own pty paced at 115200 baud by a simulator in a child
// process, upgraded once by uprovia-cli with eight --port options and once from the
// several-devices window (offscreen) in this process. While the window's run goes, a timer on
// the window's thread measures how late it fires: the longest stall of the UI thread.
// The last line sums it up: the window's time over the command line's, and the stall.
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
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kDevices = 8;
constexpr int kTickMs = 5;

using uprovia::bench::Simulator;

struct WindowRun {
    double seconds = 0;
    qint64 stallMs = 0;
    bool upgraded = false;
};

WindowRun RunFromWindow(const QString& firmware, const QStringList& ptys, const QString& folder) {
    uprovia::StationSettings settings(folder + QStringLiteral("/Uprovia.conf"));
    StationWindows windows(settings, {}, nullptr);
    TfrmFleet& fleet = windows.fleet();
    fleet.setToneHook([](int, int) {});
    fleet.selectFile(firmware);
    std::vector<uprovia::TargetRow> rows;
    for (const QString& pty : ptys) {
        rows.push_back({.kind = uprovia::LinkKind::Serial,
                        .link = pty,
                        .ids = QStringLiteral("1"),
                        .line = QStringLiteral("19200,e,8,1")});
    }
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
    result.upgraded = tally.upgraded == static_cast<int>(ptys.size());
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString firmware = dir.filePath(QStringLiteral("reader.QLB"));
    {
        QByteArray bytes = QByteArray("QLVXN7    V1").leftJustified(16, '\0');
        for (int at = 0; at < 64 * 96; ++at) {
            bytes.append(static_cast<char>((at * 7 + 3) & 0xFF));
        }
        QFile file(firmware);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(firmware));
            return 1;
        }
    }
    std::vector<std::unique_ptr<Simulator>> simulators;
    QStringList ptys;
    for (int index = 0; index < kDevices; ++index) {
        simulators.push_back(std::make_unique<Simulator>(
            QStringList{QStringLiteral("--kind"), QStringLiteral("31"),
                        QStringLiteral("--wire-rate"), QStringLiteral("115200")}));
        if (simulators.back()->pty().isEmpty()) {
            std::fprintf(stderr, "uprovia-devsim did not start\n");
            return 1;
        }
        ptys << simulators.back()->pty();
    }

    QStringList arguments{QStringLiteral("upgrade"), firmware, QStringLiteral("--json")};
    for (const QString& pty : ptys) {
        arguments << QStringLiteral("--port") << pty;
    }
    QProcess cli;
    cli.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer wall;
    wall.start();
    cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/uprovia-cli"), arguments);
    const bool cliEnded = cli.waitForFinished(300000);
    const double cliSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    std::printf("cli %d devices: %.2f s%s\n", kDevices, cliSeconds,
                cliEnded && cli.exitCode() == 0 ? "" : " (NOT all upgraded)");

    const WindowRun window = RunFromWindow(firmware, ptys, dir.path());
    std::printf("window %d devices: %.2f s%s\n", kDevices, window.seconds,
                window.upgraded ? "" : " (NOT all upgraded)");
    std::printf("window %d devices: %.2fx cli, ui stall max %lld ms\n", kDevices,
                window.seconds / cliSeconds, static_cast<long long>(window.stallMs));
    return 0;
}
