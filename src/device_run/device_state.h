#pragma once

// What the station knows of a device when it lets go of it, from what it sent and saw, never
// from the final text: a "Program/Download error!" may come before or after the flash was
// touched, and only the first leaves the old firmware whole.
#include "device_run/device_run.h"

namespace uprovia {

enum class DeviceState {
    Unreached,      // no loader answered (or the device was never started)
    InLoader,       // a loader answered and nothing was erased
    Released,       // nothing was erased and the run command sent it back to its old firmware
    InLoaderErased, // erasing began and no verified image was started: it needs an upgrade
    RunningNew,     // the run command followed a whole read-back
};

DeviceState DeviceStateOf(const DeviceRun& run);

// The state as records and events spell it: "unreached", "in-loader", ...
const char* DeviceStateKey(DeviceState state);

} // namespace uprovia
