#pragma once

#include <QString>

namespace uprovia {

// The device path for a port name as the operator types or the station stores it. On Windows
// "\\.\" + name, so two-digit COM numbers work. Elsewhere a full path stays as given, "COMn"
// means /dev/ttyS(n-1) (stored settings and the COM1..COM16 fallback keep a meaning), and any
// other bare name is looked up under /dev.
QString SerialDevicePath(const QString& portName);

} // namespace uprovia
