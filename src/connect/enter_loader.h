#pragma once

#include "link/link.h"

#include <QString>

namespace uprovia {

class Exchanger;
class StepTrace;
class StepView;

// What the loader-entry handshake works with. `settings` starts as the window's settings; its
// line text follows the recipe's Line steps and is left as the last one set.
struct LoaderSession {
    Exchanger& exchanger;
    StepView& view;
    LinkKind kind;
    LinkSettings settings;
    int deviceId;
    QString deviceTypeCode;
    StepTrace* trace = nullptr; // told where the recipe stands; none: nobody listens
    QString failure = {};       // after a failure: which step failed, how and at which line
};

// Asks the device's running program to start its loader and polls the loader until it
// answers. On success the link is left open; on failure it is closed. A kind outside every
// group fails at once without touching the link.
bool EnterLoader(LoaderSession& session);

// The status counter shown after a failed poll attempt: " ( 7 )".
QString CounterSuffix(int remaining);

} // namespace uprovia
