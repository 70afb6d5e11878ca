// Many devices in one run, against simulated devices in child processes (so the CPU time and
// memory measured are the station's alone), each paced at 115200 baud on its own pty:
// - four kind-"31" readers on four ptys at once, against the slowest of the same four run one
//   at a time: lines in parallel should cost next to nothing over one line;
// - three kind-"13" controllers behind one pty (IDs 1, 2, 3), against the sum of three single
//   runs: a bus adds nothing over running its devices one by one.
// The last line sums it up.
#include "fleet/fleet_runner.h"
#include "fleet/run_plan.h"
#include "quiet_view.h"
#include "simulator_process.h"
#include "station/step_stop.h"
#include "station/step_view.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>

using namespace uprovia;

namespace {

using bench::QuietView;

// Satisfies the fleet runner's observer without printing anything: every device is handed the same
// QuietView, and device-end and bus-stop reports are dropped, so no output weighs on the timings.
class QuietObserver final : public FleetObserver {
public:
    StepView& deviceStarting(std::size_t) override { return view_; }
    void deviceEnded(std::size_t, const DeviceRun&) override {}
    void busStopped(const FleetBus&, std::size_t, const QString&) override {}

private:
    QuietView view_;
};

using uprovia::bench::Simulator;

// One fleet run's outcome: wall seconds, this process's CPU seconds over the run, and whether
// every device reported upgraded. It starts true, so ANDing in each device leaves it true only if
// none failed, and also when the run had no devices.
struct Timed {
    double seconds = 0;
    double cpuSeconds = 0;
    bool upgraded = true;
};

// User plus system CPU time of this whole process, with seconds and microseconds summed
// separately. For example, 1 s 600000 µs user and 0 s 500000 µs system give 1 + 1.1 = 2.1 s.
// RUSAGE_SELF leaves out child processes, so the simulators are not counted.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Plans the targets with the shared inputs, then times only RunFleet: planning lies outside both
// the wall clock and the CPU reading.
Timed Run(const StepInputs& common, const std::vector<FleetTarget>& targets) {
    PlanRequest request;
    request.common = common;
    for (const FleetTarget& target : targets) {
        request.targets.push_back(AsGiven(target));
    }
    const PlanResult planned = BuildRunPlan(request);
    // qFatal ends the process, so a refused plan never reaches the timed part.
    if (!planned.plan) {
        qFatal("the run was refused: %s",
               qPrintable(DescribeRefusal(planned.refusals.front(), planned.targets)));
    }
    QuietObserver observer;
    // A fresh StepStop for each run; nothing here ever signals it.
    StepStop stop;
    Timed timed;
    const double cpuBefore = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // Each device's upgraded() is ANDed into timed.upgraded, so a single failing device marks the
    // whole run as not upgraded.
    for (const DeviceRun& run : RunFleet(*planned.plan, nullptr, observer, stop).runs) {
        timed.upgraded = timed.upgraded && run.upgraded();
    }
    // nsecsElapsed over 1e9 gives seconds at nanosecond resolution, e.g. 2345000000 ns is 2.345 s.
    timed.seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    timed.cpuSeconds = CpuSeconds() - cpuBefore;
    return timed;
}

// The line text (e.g. "19200,e,8,1") goes into ComBaudRate as it stands. Several targets may share
// one pty with different IDs, as the bus run does.
FleetTarget SerialTarget(const QString& pty, int id, const char* line) {
    FleetTarget target;
    target.settings.ComPortName = pty;
    target.settings.ComBaudRate = QString::fromLatin1(line);
    target.deviceId = id;
    return target;
}

// Writes the header padded with NUL bytes to 16 bytes, then imageBytes of a pattern, and returns
// inputs naming that file, header and type code. A failed write only prints to stderr; the inputs
// are returned either way.
StepInputs Firmware(const QTemporaryDir& dir, const char* name, const QByteArray& header,
                    const char* code, int imageBytes) {
    StepInputs inputs;
    inputs.filePath = dir.filePath(QString::fromLatin1(name));
    inputs.headerText = header;
    inputs.deviceTypeCode = QString::fromLatin1(code);
    QFile file(inputs.filePath);
    QByteArray image(imageBytes, '\0');
    for (int at = 0; at < imageBytes; ++at) {
        // The byte at offset at is (7·at + 3) mod 256: 3, 10, 17, …; offset 36 gives 255 and
        // offset 37 wraps to 6.
        image[at] = static_cast<char>((at * 7 + 3) & 0xFF);
    }
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(header.leftJustified(16, '\0') + image) != 16 + imageBytes) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(inputs.filePath));
    }
    return inputs;
}

} // namespace

int main(int argc, char** argv) {
    const QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QStringList paced = {QStringLiteral("--wire-rate"), QStringLiteral("115200")};

    // Four readers, four ptys.
    const StepInputs readers = Firmware(dir, "reader.QLB", "QLVXN7    V1", "31", 64 * 96);
    // Owns the four simulators until main returns, so their ptys stay open through both the single
    // runs and the parallel run.
    std::vector<std::unique_ptr<Simulator>> ports;
    std::vector<FleetTarget> four;
    for (int index = 0; index < 4; ++index) {
        ports.push_back(std::make_unique<Simulator>(
            QStringList{QStringLiteral("--kind"), QStringLiteral("31")} + paced));
        // An empty pty path means the simulator reported none; the reader comparison needs all
        // four, so main stops.
        if (ports.back()->pty().isEmpty()) {
            std::fprintf(stderr, "uprovia-devsim did not start\n");
            return 1;
        }
        // Each reader is ID 1 on its own pty.
        four.push_back(SerialTarget(ports.back()->pty(), 1, "19200,e,8,1"));
    }
    // Holds the maximum wall time of the four solo runs, and the final ratio divides by it. For
    // example, solos of 3.10, 3.20, 3.15 and 3.05 s against a parallel 3.30 s give 1.03x.
    double slowestSingle = 0;
    for (const FleetTarget& target : four) {
        // Each solo run uses the same simulator the parallel run uses next, so pty and simulator
        // stay fixed across the comparison.
        const Timed single = Run(readers, {target});
        std::printf("reader alone on %s: %.2f s%s\n", qPrintable(target.settings.ComPortName),
                    single.seconds, single.upgraded ? "" : " (NOT upgraded)");
        slowestSingle = std::max(slowestSingle, single.seconds);
    }
    const Timed parallel = Run(readers, four);
    std::printf("four readers at once: %.2f s%s, station CPU %.3f s\n", parallel.seconds,
                parallel.upgraded ? "" : " (NOT all upgraded)", parallel.cpuSeconds);
    // Percent of one CPU per device during the parallel run: e.g. 0.4 s of CPU over 3.2 s of wall
    // across 4 devices is 100·0.4/3.2/4 = 3.1 %.
    const double cpuPerDevice = 100.0 * parallel.cpuSeconds / parallel.seconds / 4.0;

    // Three controllers behind one pty, then each alone.
    const StepInputs controllers = Firmware(dir, "controller.QLB", "QL300GA2   V1", "13", 256 * 24);
    // This default text stays when the bus simulator reports no pty; the bus section is then
    // skipped without failing main.
    QString busPart = QStringLiteral("bus 3 ids: n/a (the simulator did not start a shared line)");
    const Simulator bus(QStringList{QStringLiteral("--kind"), QStringLiteral("13"),
                                    QStringLiteral("--bus"), QStringLiteral("1,2,3")} +
                        paced);
    if (!bus.pty().isEmpty()) {
        std::vector<FleetTarget> three;
        double sum = 0;
        // The three vector gains one target per ID, and each new target is first run alone, its
        // time added to sum.
        for (int id = 1; id <= 3; ++id) {
            three.push_back(SerialTarget(bus.pty(), id, "19200,e,8,1"));
            const Timed single = Run(controllers, {three.back()});
            std::printf("controller %d alone: %.2f s%s\n", id, single.seconds,
                        single.upgraded ? "" : " (NOT upgraded)");
            sum += single.seconds;
        }
        // All three IDs go into one plan on the shared pty.
        const Timed together = Run(controllers, three);
        std::printf("three controllers on one line: %.2f s%s\n", together.seconds,
                    together.upgraded ? "" : " (NOT all upgraded)");
        // Together over the sum of solos, to two decimals: e.g. 9.30 s together against 3.0 + 3.1
        // + 3.2 = 9.3 s gives 1.00x sum.
        busPart = QStringLiteral("bus 3 ids: %1x sum").arg(together.seconds / sum, 0, 'f', 2);
    }

    // ru_maxrss is this process's peak resident size over all runs so far, in KiB on Linux, so
    // dividing by 1024 prints MiB; the child simulators are not included.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("fleet 4 ports: %.2fx single, cpu %.1f %% per device, rss %ld MiB; %s\n",
                parallel.seconds / slowestSingle, cpuPerDevice, usage.ru_maxrss / 1024,
                qPrintable(busPart));
    return 0;
}
