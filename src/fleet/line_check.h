#pragma once

// A dry run's look at the lines of a plan, without a byte sent to any device: a TCP address is
// connected to and closed at once, a serial port is looked up and its access checked without
// opening it (an open may toggle DTR and RTS, and some devices restart on that), and each
// line's lock is tried and let go, so a line another station is using is neither connected to
// nor reported as free.
#include <QString>

#include <optional>
#include <vector>

namespace uprovia {

class RunPlan;
class StepStop;

struct LineCheck {
    // Whether a run could open the line now; none: not looked at (every target on it is
    // skipped as already upgraded, or a stop came first).
    std::optional<bool> ok;
    QString detail; // what was found, for the operator
};

// One check per target, in target order (targets on one line share their line's). The TCP
// connects run at once, each within the links' connect bound; a stop ends the waits at once.
std::vector<LineCheck> CheckLines(const RunPlan& plan, const StepStop& stop);

// Why a run could not write `path` (an existing file that is not writable, or a folder that
// does not exist or cannot be written), without creating or changing it; nullopt when it could.
std::optional<QString> WhyNotWritable(const QString& path);

} // namespace uprovia
