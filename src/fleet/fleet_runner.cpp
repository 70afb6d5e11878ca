#include "fleet/fleet_runner.h"

#include "any_link/switching_link.h"
#include "fleet/failure_stop.h"
#include "fleet/line_lock.h"
#include "fleet/run_plan.h"
#include "fleet/worker_failures.h"
#include "kinds/bus_sharing.h"
#include "link/clock.h"
#include "report/step_ends.h"
#include "station/step_stop.h"
#include "trace/maybe_traced_link.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>
#ifdef Q_OS_LINUX
#include "fibers/fiber_clock.h"
#include "fibers/fiber_loop.h"
#endif
#include <QThread>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <optional>
#include <variant>

namespace uprovia {
namespace {

// Why a line stopped, kept for the whole run: a line the canary's devices stopped stays
// stopped for the devices after them.
class LineStops {
public:
    struct Stop {
        QString why; // empty: the line goes on
        NotRunCause cause = NotRunCause::None;
    };
    Stop why(const QString& busKey) const {
        const QMutexLocker lock(&mutex_);
        return why_.value(busKey);
    }
    void stop(const QString& busKey, const Stop& stop) {
        const QMutexLocker lock(&mutex_);
        why_.insert(busKey, stop);
    }

private:
    mutable QMutex mutex_;
    QHash<QString, Stop> why_;
};

// What every worker of a run shares.
struct RunShared {
    const RunPlan& plan;
    TraceFile* trace;
    FleetObserver& observer;
    const StepStop& stop;
    FailureStop& failureStop;
    LineStops& lineStops;
    std::vector<DeviceRun>& runs;
};

class BusWorker {
public:
    explicit BusWorker(const RunShared& shared)
        : plan_(shared.plan), trace_(shared.trace), observer_(shared.observer), stop_(shared.stop),
          failureStop_(shared.failureStop), lineStops_(shared.lineStops), runs_(shared.runs) {}

    // `link` and `clock` belong to the thread or fiber that runs the bus.
    void run(const FleetBus& bus, Link& link, Clock& clock) {
        MaybeTracedLink traced(link, clock, trace_);
        LineStops::Stop stopped = lineStops_.why(bus.key);
        // Taken before the line's first device that runs, held until its last one ends: the
        // line is opened only while this station alone may use it.
        std::optional<LineLock> lineLock;
        QString heldWhy;
        for (std::size_t at = 0; at < bus.targets.size(); ++at) {
            const std::size_t index = bus.targets[at];
            DeviceRun& device = runs_[index];
            if (plan_.skipped(index)) {
                device.skipped = true;
                device.notRunWhy = QStringLiteral("its last record, written by this station, says "
                                                  "it was upgraded with this file "
                                                  "(--skip-upgraded)");
            } else if (stop_.requested()) {
                device.stopRequested = true;
                device.notRunCause = NotRunCause::Interrupt;
                device.notRunWhy = QStringLiteral("Interrupted");
            } else if (!stopped.why.isEmpty()) {
                device.notRunCause = stopped.cause;
                device.notRunWhy = stopped.why;
            } else if (const QString failedFirst = failureStop_.whyNotStart();
                       !failedFirst.isEmpty()) {
                device.notRunCause = failureStop_.brake();
                device.notRunWhy = failedFirst;
            } else if (!lineLock && !takeLock(bus, lineLock, heldWhy)) {
                device.lineHeldElsewhere = true;
                device.notRunCause = NotRunCause::LineHeld;
                device.notRunWhy = heldWhy;
            } else {
                runDevice(index, traced, clock, device);
                if (at + 1 < bus.targets.size()) {
                    if (const auto why = WhyBusStops(plan_.common().deviceTypeCode,
                                                     plan_.targets()[index].deviceId, device,
                                                     plan_.stopOnFailure())) {
                        // A line that stops at its first failure is the run's brake at work.
                        stopped = {.why = *why,
                                   .cause = plan_.stopOnFailure() && plan_.failureLimit()
                                                ? plan_.failureLimit()->brake
                                                : NotRunCause::LineStop};
                        lineStops_.stop(bus.key, stopped);
                        observer_.busStopped(bus, index, *why);
                    }
                }
                continue;
            }
            observer_.deviceEnded(index, device);
        }
    }

private:
    bool takeLock(const FleetBus& bus, std::optional<LineLock>& lock, QString& why) const {
        if (!why.isEmpty()) {
            return false; // refused once: the rest of the line is not run either
        }
        auto taken = LineLock::take(plan_.lockFolder(), bus.key);
        if (auto* held = std::get_if<LineLock>(&taken)) {
            lock.emplace(std::move(*held));
            return true;
        }
        why = std::get<QString>(std::move(taken));
        return false;
    }

    void runDevice(std::size_t index, MaybeTracedLink& traced, Clock& clock, DeviceRun& device) {
        const FleetTarget& target = plan_.targets()[index];
        device = RunDevice(
            plan_.common(), target,
            {.link = traced.link(), .clock = clock, .stop = &stop_, .trace = traced.trace()},
            [&]() -> StepView& { return observer_.deviceStarting(index); });
        failureStop_.deviceEnded(target, device); // before the observer, which may take its time
        observer_.deviceEnded(index, device);
        device.connect.image.reset(); // a fleet of images would only hold memory
    }

    const RunPlan& plan_;
    TraceFile* trace_;
    FleetObserver& observer_;
    const StepStop& stop_;
    FailureStop& failureStop_;
    LineStops& lineStops_;
    std::vector<DeviceRun>& runs_;
};

} // namespace

ExitCode FleetExit(const std::vector<DeviceRun>& runs) {
    for (const DeviceRun& run : runs) {
        if (!run.upgraded() && !run.skipped && run.exit()) {
            return *run.exit();
        }
        if (run.lineHeldElsewhere) {
            return ExitCode::OpenPort; // its line could not be had, as a port in use
        }
    }
    for (const DeviceRun& run : runs) {
        if (!run.upgraded() && !run.skipped) {
            return ExitCode::ConnectError; // only targets its bus never reached (not expected)
        }
    }
    return ExitCode::Ok;
}

std::vector<FleetBus> GroupIntoBuses(const std::vector<FleetTarget>& targets) {
    std::vector<FleetBus> buses;
    QHash<QString, std::size_t> byKey;
    for (std::size_t index = 0; index < targets.size(); ++index) {
        const QString key = BusKey(targets[index]);
        auto found = byKey.constFind(key);
        if (found == byKey.cend()) {
            found = byKey.insert(key, buses.size());
            buses.push_back({key, {}});
        }
        buses[*found].targets.push_back(index);
    }
    return buses;
}

std::optional<QString> WhyBusStops(const QString& deviceTypeCode, int deviceId,
                                   const DeviceRun& run, bool stopOnFailure) {
    if (run.upgraded() || run.exit() == ExitCode::Interrupted) {
        return std::nullopt; // a stop ends every bus by itself
    }
    if (stopOnFailure) {
        return QStringLiteral("stopped after ID %1, its first failure (--stop-on-failure)")
            .arg(deviceId);
    }
    if (FindBusSharing(deviceTypeCode).loaderNamesDevice()) {
        return std::nullopt; // a device left in its loader hears only its own commands
    }
    if (!run.upgrade && run.connect.outcome == ConnectOutcome::NoConnection &&
        !run.connect.anyByteArrived) {
        return std::nullopt; // not one byte came back: no loader was left listening
    }
    // A connect that failed although bytes came back (wrong check digits, a reply too short or
    // of the wrong length) may well have left a loader listening: say what answered.
    const QString answered =
        run.upgrade || run.connect.outcome != ConnectOutcome::NoConnection
            ? QString()
            : QStringLiteral(" its connect failed, but bytes came back (last exchange: %1), so")
                  .arg(QString::fromLatin1(
                      ExchangeEndKey(run.connect.lastExchangeEnd.value_or(ExchangeEnd::TimedOut))));
    return QStringLiteral("stopped after ID %1:%2 it may still be in its loader, and kind \"%3\"'s "
                          "loader commands carry no device ID, so it would answer the next "
                          "device's commands too")
        .arg(deviceId)
        .arg(answered, deviceTypeCode);
}

namespace {

// The buses not yet taken, in the order given; each worker takes the next one.
class BusQueue {
public:
    explicit BusQueue(std::vector<const FleetBus*> buses) : buses_(std::move(buses)) {}
    const FleetBus* next() {
        const std::size_t at = next_++;
        return at < buses_.size() ? buses_[at] : nullptr;
    }
    std::size_t size() const { return buses_.size(); }

private:
    std::vector<const FleetBus*> buses_;
    std::atomic<std::size_t> next_{0};
};

bool IsTcpBus(const std::vector<FleetTarget>& targets, const FleetBus& bus) {
    return targets[bus.targets.front()].kind == LinkKind::Tcp;
}

// TCP lines run as fibers, a few threads carrying them all, where the system allows: a thread
// per line costs a wake-up of its own for every reply and pause, which a thousand lines turn
// into most of the machine's time. Serial lines keep a thread each: their ports block.
bool FibersCarryTcpLines() {
#ifdef Q_OS_LINUX
    return true;
#else
    return false;
#endif
}

bool OnFibers(const std::vector<FleetTarget>& targets, const FleetBus& bus) {
    return FibersCarryTcpLines() && IsTcpBus(targets, bus);
}

// --jobs N keeps N lines busy in all: threads first (one per serial line), fibers for the
// rest. A thread whose own lines are done goes on with the TCP lines, so a run with both kinds
// and --jobs 1 still reaches every line.
LinesAtOnce SplitJobs(std::size_t threadBuses, std::size_t fiberBuses, int jobs) {
    const std::size_t limit = jobs > 0 ? static_cast<std::size_t>(jobs) : threadBuses + fiberBuses;
    LinesAtOnce lines;
    lines.onThreads = std::min(threadBuses, limit);
    lines.onFibers = std::min(fiberBuses, limit - lines.onThreads);
    return lines;
}

} // namespace

LinesAtOnce CountLinesAtOnce(const std::vector<FleetTarget>& targets, int jobs) {
    std::size_t fiberBuses = 0;
    const std::vector<FleetBus> buses = GroupIntoBuses(targets);
    for (const FleetBus& bus : buses) {
        fiberBuses += OnFibers(targets, bus) ? 1 : 0;
    }
    return SplitJobs(buses.size() - fiberBuses, fiberBuses, jobs);
}

namespace {

// Runs `buses` (the plan's, or the part of each a canary phase takes) to their end.
void RunBuses(const RunShared& shared, const std::vector<FleetBus>& buses) {
    const RunPlan& plan = shared.plan;
    const std::vector<FleetTarget>& targets = plan.targets();
    std::vector<const FleetBus*> threadBuses;
    std::vector<const FleetBus*> fiberBuses;
    for (const FleetBus& bus : buses) {
        (OnFibers(targets, bus) ? fiberBuses : threadBuses).push_back(&bus);
    }
    const LinesAtOnce workers = SplitJobs(threadBuses.size(), fiberBuses.size(), plan.jobs());
    const std::size_t threadWorkers = workers.onThreads;
    const std::size_t fiberWorkers = workers.onFibers;
    BusQueue threadQueue(std::move(threadBuses));
    BusQueue fiberQueue(std::move(fiberBuses));

    WorkerFailures failures;
    std::vector<std::unique_ptr<QThread>> threads;
    const auto startThread = [&](const QString& name, auto work) {
        threads.emplace_back(
            QThread::create([&failures, work = std::move(work)] { failures.runCatching(work); }));
        threads.back()->setObjectName(name);
        threads.back()->start();
        if (!threads.back()->isRunning() && !threads.back()->isFinished()) {
            failures.threadRefused(); // the other workers take its lines, if there are any
        }
    };
    for (std::size_t worker = 0; worker < threadWorkers; ++worker) {
        startThread(QStringLiteral("bus worker %1").arg(worker + 1), [&] {
            // Each bus's link is made on the worker's thread and lives only as long as the bus
            // runs.
            SystemClock clock;
            BusWorker busWorker(shared);
            for (BusQueue* queue : {&threadQueue, &fiberQueue}) {
                for (const FleetBus* bus = queue->next(); bus != nullptr; bus = queue->next()) {
                    SwitchingLink link(clock);
                    busWorker.run(*bus, link, clock);
                }
            }
        });
    }
#ifdef Q_OS_LINUX
    const std::size_t loops =
        std::min<std::size_t>(fiberWorkers, std::max(1, QThread::idealThreadCount()));
    for (std::size_t loop = 0; loop < loops; ++loop) {
        // Workers loop, loop + loops, ...: spread evenly over the loops.
        const std::size_t fibersHere = (fiberWorkers - loop + loops - 1) / loops;
        startThread(QStringLiteral("tcp lines %1").arg(loop + 1), [&, fibersHere] {
            FiberLoop fiberLoop;
            for (std::size_t fiber = 0; fiber < fibersHere; ++fiber) {
                fiberLoop.spawn([&] {
                    FiberClock clock(fiberLoop);
                    BusWorker busWorker(shared);
                    for (const FleetBus* bus = fiberQueue.next(); bus != nullptr;
                         bus = fiberQueue.next()) {
                        // Its TCP side is the link of this fiber's loop.
                        SwitchingLink link(clock);
                        busWorker.run(*bus, link, clock);
                    }
                });
            }
            fiberLoop.run();
            // The lines no fiber took (no loop to be had, or no stack for its fibers): this
            // thread takes them one after the other, each link on a loop of its own.
            SystemClock clock;
            BusWorker busWorker(shared);
            for (const FleetBus* bus = fiberQueue.next(); bus != nullptr; bus = fiberQueue.next()) {
                SwitchingLink link(clock);
                busWorker.run(*bus, link, clock);
            }
        });
    }
#endif
    for (const auto& thread : threads) {
        thread->wait();
    }
    // Devices that no worker reached: none could be started, or the one that took their line
    // ended with an exception between devices.
    for (const FleetBus& bus : buses) {
        for (const std::size_t index : bus.targets) {
            DeviceRun& device = shared.runs[index];
            if (!device.ran && !device.skipped && !device.stopRequested &&
                device.notRunWhy.isEmpty()) {
                device.notRunCause = NotRunCause::NoWorker;
                device.notRunWhy = failures.why();
                shared.observer.deviceEnded(index, device);
            }
        }
    }
}

// The buses with only the targets `take` accepts; a bus left with none is left out.
template <typename Take>
std::vector<FleetBus> BusesAmong(const std::vector<FleetBus>& buses, Take take) {
    std::vector<FleetBus> among;
    for (const FleetBus& bus : buses) {
        FleetBus part{bus.key, {}};
        std::copy_if(bus.targets.begin(), bus.targets.end(), std::back_inserter(part.targets),
                     take);
        if (!part.targets.empty()) {
            among.push_back(std::move(part));
        }
    }
    return among;
}

// Why the devices after the canary do not start; empty when every canary device was upgraded.
QString WhyCanaryFailed(const RunPlan& plan, const std::vector<DeviceRun>& runs) {
    for (std::size_t index = 0; index < plan.canary(); ++index) {
        if (!runs[index].upgraded() && !runs[index].skipped) {
            return QStringLiteral("not started: the canary (the first %1 targets) was not all "
                                  "upgraded: %2 was not (--canary %1)")
                .arg(plan.canary())
                .arg(TargetName(plan.targets()[index]));
        }
    }
    return {};
}

} // namespace

namespace {

std::vector<DeviceRun> RunPlanned(const RunPlan& plan, TraceFile* trace, FleetObserver& observer,
                                  const StepStop& stop) {
    std::vector<DeviceRun> runs(plan.targets().size());
    FailureStop failureStop(plan.failureLimit());
    LineStops lineStops;
    const RunShared shared{plan, trace, observer, stop, failureStop, lineStops, runs};
    const std::size_t canary = plan.canary();
    if (canary == 0) {
        RunBuses(shared, plan.buses());
        return runs;
    }
    RunBuses(shared,
             BusesAmong(plan.buses(), [canary](std::size_t index) { return index < canary; }));
    const QString why = WhyCanaryFailed(plan, runs);
    if (why.isEmpty()) {
        RunBuses(shared,
                 BusesAmong(plan.buses(), [canary](std::size_t index) { return index >= canary; }));
        return runs;
    }
    for (std::size_t index = canary; index < runs.size(); ++index) {
        runs[index].stopRequested = stop.requested();
        runs[index].notRunCause = stop.requested() ? NotRunCause::Interrupt : NotRunCause::Canary;
        runs[index].notRunWhy = stop.requested() ? QStringLiteral("Interrupted") : why;
        observer.deviceEnded(index, runs[index]);
    }
    return runs;
}

} // namespace

FleetEnd RunFleet(const RunPlan& plan, TraceFile* trace, FleetObserver& observer,
                  const StepStop& stop) {
    FleetEnd fleetEnd{.runs = RunPlanned(plan, trace, observer, stop), .end = {}};
    fleetEnd.end = DecideRunEnd(fleetEnd.runs);
    return fleetEnd;
}

} // namespace uprovia
