#pragma once

// Telling a device in its loader to run the firmware in its flash: the kind's run command,
// sent twice with the kind's waits. The execute phase of an upgrade and the release of a device
// whose model did not match send it the same way.
#include "upgrade/phase_tables.h"

#include <QByteArray>

#include <functional>
#include <optional>

namespace uprovia {

class Exchanger;
class StoppingClock;
class StoppingLink;

// Sends `command` (the row's run command, expanded) and, unless a stop came, once more after
// 100 ms, then waits the row's thenWaitMs. From the first command on a stop no longer reaches
// the link: the device is leaving its loader. `standAt(attempt)` hears each attempt before it
// goes out (1, 2). Returns whether either command was answered.
bool SendRunCommandTwice(Exchanger& exchanger, const PhaseRow& row, const QByteArray& command,
                         StoppingLink& link, StoppingClock& clock,
                         const std::function<void(int attempt)>& standAt);

} // namespace uprovia
