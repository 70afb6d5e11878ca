#pragma once

// One device a run reaches: the link it is reached by and its device ID.
#include "link/link.h"

namespace uprovia {

struct DeviceTarget {
    LinkKind kind = LinkKind::Serial;
    // Serial: ComPortName and ComBaudRate; TCP: NetIP, NetPort and NetLine.
    LinkSettings settings;
    int deviceId = 1;
};

} // namespace uprovia
