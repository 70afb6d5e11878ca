#include "fleet/fleet_runner.h"

#include "fleet/failure_stop.h"
#include "kinds/bus_sharing.h"
#include "link/clock.h"
#include "link/switching_link.h"
#include "report/step_ends.h"
#include "station/step_stop.h"
#include "trace/maybe_traced_link.h"

#include <QHash>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>

namespace uprovia {
namespace {

class BusWorker {
public:
    BusWorker(const FleetPlan& plan, FleetObserver& observer, const StepStop& stop,
              FailureStop& failureStop, std::vector<DeviceRun>& runs)
        : plan_(plan), observer_(observer), stop_(stop), failureStop_(failureStop), runs_(runs) {}

    // The link is made here, on the worker's thread, and lives only as long as the bus runs.
    void run(const FleetBus& bus) {
        SystemClock clock;
        SwitchingLink switching(clock);
        MaybeTracedLink traced(switching, clock, plan_.trace);
        QString stoppedWhy;
        for (std::size_t at = 0; at < bus.targets.size(); ++at) {
            const std::size_t index = bus.targets[at];
            DeviceRun& device = runs_[index];
            if (stop_.requested()) {
                device.stopRequested = true;
                device.notRunWhy = QStringLiteral("Interrupted");
            } else if (!stoppedWhy.isEmpty()) {
                device.notRunWhy = stoppedWhy;
            } else if (const QString failedFirst = failureStop_.whyNotStart();
                       !failedFirst.isEmpty()) {
                device.notRunWhy = failedFirst;
            } else {
                runDevice(index, traced, clock, device);
                if (at + 1 < bus.targets.size()) {
                    if (const auto why =
                            WhyBusStops(plan_.common.deviceTypeCode, plan_.targets[index].deviceId,
                                        device, plan_.stopOnFailure)) {
                        stoppedWhy = *why;
                        observer_.busStopped(bus, index, *why);
                    }
                }
                continue;
            }
            observer_.deviceEnded(index, device);
        }
    }

private:
    void runDevice(std::size_t index, MaybeTracedLink& traced, Clock& clock, DeviceRun& device) {
        const FleetTarget& target = plan_.targets[index];
        device = RunDevice(
            plan_.common, target,
            {.link = traced.link(), .clock = clock, .stop = &stop_, .trace = traced.trace()},
            observer_.deviceStarting(index));
        failureStop_.deviceEnded(target, device); // before the observer, which may take its time
        observer_.deviceEnded(index, device);
        device.connect.image.reset(); // a fleet of images would only hold memory
    }

    const FleetPlan& plan_;
    FleetObserver& observer_;
    const StepStop& stop_;
    FailureStop& failureStop_;
    std::vector<DeviceRun>& runs_;
};

} // namespace

ExitCode FleetExit(const std::vector<DeviceRun>& runs) {
    for (const DeviceRun& run : runs) {
        if (!run.upgraded() && run.exit()) {
            return *run.exit();
        }
    }
    for (const DeviceRun& run : runs) {
        if (!run.upgraded()) {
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

std::vector<DeviceRun> RunFleet(const FleetPlan& plan, FleetObserver& observer,
                                const StepStop& stop) {
    std::vector<DeviceRun> runs(plan.targets.size());
    const std::vector<FleetBus> buses = GroupIntoBuses(plan.targets);
    const std::size_t workers =
        plan.jobs > 0 ? std::min(buses.size(), static_cast<std::size_t>(plan.jobs)) : buses.size();

    // Each worker takes the next bus not yet taken, so --jobs N keeps N lines busy.
    std::atomic<std::size_t> nextBus{0};
    FailureStop failureStop(plan.stopOnFailure);
    std::vector<std::unique_ptr<QThread>> threads;
    for (std::size_t worker = 0; worker < workers; ++worker) {
        threads.emplace_back(QThread::create([&] {
            BusWorker busWorker(plan, observer, stop, failureStop, runs);
            for (std::size_t bus = nextBus++; bus < buses.size(); bus = nextBus++) {
                busWorker.run(buses[bus]);
            }
        }));
        threads.back()->setObjectName(QStringLiteral("bus worker %1").arg(worker + 1));
        threads.back()->start();
    }
    for (const auto& thread : threads) {
        thread->wait();
    }
    return runs;
}

} // namespace uprovia
