#pragma once

// Where one device of a run of several stands, as its row in a window shows it: told by the
// calls its steps make on their view and by how the device's run ended.
#include "station/step_view.h"

#include <QString>

#include <QtGlobal>

#include <cstddef>
#include <optional>
#include <vector>

namespace uprovia {

struct DeviceRun;

enum class DevicePhase {
    Waiting,     // its line has not reached it yet
    Connecting,  // the connect step runs
    Programming, // n of N blocks programmed
    Verifying,   // n of N blocks read back
    Starting,    // told to run its new firmware
    Done,        // upgraded
    Failed,      // a step ended without the upgrade
    NotRun,      // its line stopped before it, or a stop came first
    Interrupted, // a stop ended its step; it stays in its loader
};

struct DeviceProgress {
    DevicePhase phase = DevicePhase::Waiting;
    int position = 0; // blocks of the bar in use (programming, verifying)
    int maximum = 0;

    friend bool operator==(const DeviceProgress&, const DeviceProgress&) = default;

    // The device's steps have begun.
    DeviceProgress started() const;
    // The step showed status row `row`.
    DeviceProgress afterStatus(int row) const;
    // The step set a bar's maximum (the bar starts over) or its position.
    DeviceProgress afterMaximum(ProgressBar bar, int maximum) const;
    DeviceProgress afterPosition(ProgressBar bar, int position) const;
    // Whether the device's run has ended, one way or another.
    bool ended() const;
};

// How the device's run ended; a run that did not end upgraded keeps its bar where `before`
// left it, so the row shows how far it came.
DeviceProgress EndProgress(const DeviceRun& run, const DeviceProgress& before);

// The devices of a run counted as its summary line says them.
struct RunTally {
    int upgraded = 0;
    int failed = 0;  // started and not upgraded for a reason of its own
    int stopped = 0; // the operator's stop ended its step, or came before it started
    int notRun = 0;  // never started: its line stopped before it
    int running = 0; // in a step now
    int waiting = 0; // its line has not reached it yet

    friend bool operator==(const RunTally&, const RunTally&) = default;
};
// The ends of devices that have ended (running and waiting stay 0).
RunTally Tally(const std::vector<DeviceRun>& runs);
// Where the devices of a run stand now, ended or not.
RunTally Tally(const std::vector<DeviceProgress>& devices);

// How badly a device fared, for sorting its row: the lower, the sooner it needs a look. An
// erased device left in its loader (out of service until upgraded), then the other failures,
// the stopped, those not run, those in a step, those waiting, and last the upgraded.
int Severity(const DeviceProgress& progress, const DeviceRun& run);

// About how long the devices of a run need yet, in ms, from how far each has come in `elapsedMs`:
// a device's share of its work is its connect, its blocks programmed and read back, its start.
// Devices run side by side as they have so far, so the time left is the time taken so far
// scaled by the work left. None before a small part of the work is done: too early to tell.
std::optional<qint64> EstimateMsLeft(const std::vector<DeviceProgress>& devices, qint64 elapsedMs);

// The indexes of the devices not upgraded, in order: what "run the failed again" runs.
std::vector<std::size_t> NotUpgraded(const std::vector<DeviceRun>& runs);

} // namespace uprovia
