#pragma once

// How a whole run ended, decided once from its devices' ends: each device's outcome, the
// counts, the verdict, what kept devices from starting and the exit code. The command line's
// summary and exit code, the several-devices window's note and every integration read this
// value; none works its own out from the pieces.
#include "device_run/device_run.h"
#include "fleet/run_counts.h"
#include "station/device_outcome.h"
#include "station/exit_codes.h"

#include <cstddef>
#include <vector>

namespace uprovia {

// What kept devices from starting (or stopped them), as the verdict names it. A new way for a
// run to stop is a new value here and a row in run_end.cpp's table.
enum class StoppedBy {
    Nothing,
    Canary,
    MaxFailed,
    StopOnFailure,
    LineStop,  // a shared line stopped after a device that may have been left in its loader
    LineHeld,  // another station held a line
    Interrupt, // a signal, or the window's Stop
};

// The key as the summary spells it ("canary", "max-failed", ...); nullptr for Nothing (null).
const char* StoppedByKey(StoppedBy stoppedBy);

// A device's outcome once its record was, or was not, written: a device that ended well but
// whose record was lost ends "records-lost" (a rerun cannot know it was done); any other end
// keeps its own outcome.
DeviceOutcome OutcomeWithRecord(DeviceOutcome outcome, bool recordKept);

struct RunEnd {
    std::vector<DeviceOutcome> outcomes; // one per target, in target order
    RunCounts counts;
    // Whether every target is upgraded, skipped or identical and every record was kept.
    bool ok = true;
    StoppedBy stoppedBy = StoppedBy::Nothing;
    ExitCode exit = ExitCode::Ok;

    // "ok" or "failed".
    const char* verdictKey() const { return ok ? "ok" : "failed"; }

    // The record of `target` could not be written: its outcome, the verdict and the exit code
    // say so.
    void recordLost(std::size_t target);
    // A record of the run that belongs to no one device (the list of failed targets) was lost.
    void otherRecordLost();
};

// The end of a run of `runs` (one per target, in target order), all records kept.
RunEnd DecideRunEnd(const std::vector<DeviceRun>& runs);

} // namespace uprovia
