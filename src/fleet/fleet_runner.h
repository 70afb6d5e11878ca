#pragma once

// Runs the connect and upgrade steps for many devices: the targets on one line (a bus) one
// after the other, the buses at the same time, each on a worker thread of its own that makes
// and owns the bus's link. Every device goes through the same one device run as the window's
// and the command line's.
#include "device_run/device_run.h"
#include "fleet/fleet_target.h"
#include "fleet/run_end.h"
#include "station/exit_codes.h"
#include "station/steps.h"

#include <QString>

#include <optional>
#include <vector>

namespace uprovia {

class TraceFile;

class StepStop;
class StepView;

// The targets sharing one line, in the order they were given.
struct FleetBus {
    QString key;                      // BusKey of its targets
    std::vector<std::size_t> targets; // indexes into the target list
};

// Groups the targets by line; buses in the order of their first target.
std::vector<FleetBus> GroupIntoBuses(const std::vector<FleetTarget>& targets);

// How many lines a run keeps open at once, and where: serial lines on threads of their own,
// TCP lines (on Linux) on fibers that a few threads carry. `jobs` as in FleetPlan.
struct LinesAtOnce {
    std::size_t onThreads = 0;
    std::size_t onFibers = 0;
};
LinesAtOnce CountLinesAtOnce(const std::vector<FleetTarget>& targets, int jobs);

// Whether the bus goes on to its next device after `run` of a device of kind `deviceTypeCode`
// with ID `deviceId`: nullopt when it does, else why it stops.
std::optional<QString> WhyBusStops(const QString& deviceTypeCode, int deviceId,
                                   const DeviceRun& run, bool stopOnFailure);

// Hears what the runner does; called on the buses' worker threads and fibers, several at once.
// Its calls, and those of the views it hands out, must not block: a thousand TCP lines share a
// few threads, and a call that waits (for a disk's fdatasync, a terminal, a lock held across
// such a wait) holds up every line on its thread. Hand slow writes to a RecordWriter
// (report/record_writer.h), as the views through a PostedView.
class FleetObserver {
public:
    virtual ~FleetObserver() = default;
    // Before the target's steps: the view they show through.
    virtual StepView& deviceStarting(std::size_t target) = 0;
    // After them (or when the target is not started). The connect's image is still there.
    virtual void deviceEnded(std::size_t target, const DeviceRun& run) = 0;
    // The bus leaves its remaining targets: `after` is the target it stopped after.
    virtual void busStopped(const FleetBus& bus, std::size_t after, const QString& why) = 0;
};

class RunPlan;

// The exit code of a whole run: 0 when every device was upgraded; else the exit code of the
// first target, in target order, that was not (6, as for a port in use, for one whose line
// another station held).
ExitCode FleetExit(const std::vector<DeviceRun>& runs);

// Runs every bus of the plan to its end, or until `stop` is requested: then each running step
// ends at its next pause and no further device starts. With the plan's stopOnFailure, after the
// first device known not to be upgraded no device starts on any line (those under way finish).
// `trace`, when given, hears every bus's wire; its lines name their link. An exception thrown by
// a device's steps or its view ends that device as a failure with the exception's message in
// the detail; a device no worker reached (no thread to be had, or an exception that left a
// worker between devices) ends not run with the reason. A TCP line whose fiber gets no stack
// runs on the loop's thread. Returns one run per target, in target order (the connects' images
// are dropped once the observer has seen them), and the run's end decided from them.
struct FleetEnd {
    std::vector<DeviceRun> runs; // one per target, in target order
    RunEnd end;                  // decided from `runs`, every record kept
};
FleetEnd RunFleet(const RunPlan& plan, TraceFile* trace, FleetObserver& observer,
                  const StepStop& stop);

} // namespace uprovia
