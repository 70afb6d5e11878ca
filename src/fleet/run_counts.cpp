/*
 * Sorts each device run into one of upgraded, skipped, failed or not run, checked in that order,
 * and separately counts every run whose device state is Released.
 */
#include "fleet/run_counts.h"

#include "device_run/device_state.h"

namespace uprovia {

RunCounts CountRuns(const std::vector<DeviceRun>& runs) {
    RunCounts counts;
    for (const DeviceRun& run : runs) {
        if (run.upgraded()) {
            ++counts.upgraded;
        } else if (run.skipped || run.identical()) {
            ++counts.skipped;
        } else if (run.ran) {
            ++counts.failed;
        } else {
            ++counts.notRun;
        }
        counts.released += DeviceStateOf(run) == DeviceState::Released ? 1 : 0;
    }
    return counts;
}

} // namespace uprovia
