#include "device_run/device_state.h"

namespace uprovia {

DeviceState DeviceStateOf(const DeviceRun& run) {
    // Any byte back after the entry went out may be a loader's: bad check digits, or a stop
    // after the entry's reply, leave a device that may be listening in its loader.
    if (!run.ran || (!run.connect.loaderAnswered && !run.connect.anyByteArrived)) {
        return DeviceState::Unreached;
    }
    if (run.upgrade && run.upgrade->erasingBegan) {
        return run.upgrade->readBackComplete && run.upgrade->runAnswered.has_value()
                   ? DeviceState::RunningNew
                   : DeviceState::InLoaderErased;
    }
    // Read and compared, nothing written, then sent back to the firmware it holds.
    if (run.upgrade && run.upgrade->runAnswered.has_value()) {
        return run.upgrade->heldImage ? DeviceState::RunningNew : DeviceState::Released;
    }
    if (run.release && run.release->sent) {
        return DeviceState::Released;
    }
    return DeviceState::InLoader;
}

const char* DeviceStateKey(DeviceState state) {
    switch (state) {
    case DeviceState::Unreached:
        return "unreached";
    case DeviceState::InLoader:
        return "in-loader";
    case DeviceState::Released:
        return "released";
    case DeviceState::InLoaderErased:
        return "in-loader-erased";
    case DeviceState::RunningNew:
        return "running-new";
    }
    return "unreached";
}

} // namespace uprovia
