#pragma once

// How a run of devices ended, counted for its summary: an integrator's script reads these
// numbers, not the devices one by one.
#include "device_run/device_run.h"

#include <vector>

namespace uprovia {

struct RunCounts {
    int upgraded = 0;
    int failed = 0;   // started and not upgraded
    int notRun = 0;   // never started: a stop, a threshold, a canary, a line held elsewhere
    int skipped = 0;  // already upgraded with this file by an earlier run, or found holding it
    int released = 0; // of the failed: sent back to the firmware they had
};

RunCounts CountRuns(const std::vector<DeviceRun>& runs);

} // namespace uprovia
