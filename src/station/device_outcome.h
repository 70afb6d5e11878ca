#pragma once

// How a device ended, as programs read it: a stable key beside the text the operator is shown,
// which may be reworded or translated. Decided once from the device's run; the exit code, the
// summary, the records and every front end read it.
#include <QStringView>

#include <optional>

namespace uprovia {

enum class DeviceOutcome {
    Connected,     // a connect-only run reached the device and loaded the image
    Upgraded,      // the run command followed a whole read-back
    Skipped,       // not contacted: its last record says this station upgraded it with this image
    Identical,     // the device already held the file's image
    NotIdentified, // no loader answered, or identification failed
    WrongModel,    // the device is not of the file's model
    PortFailed,    // the line could not be opened for the upgrade
    ProgramFailed,
    VerifyFailed,
    FileError,   // the file could not be loaded as an image for the device
    NotRun,      // never started: a brake, a canary, a line stopped or held elsewhere
    Interrupted, // a stop ended it, or kept it from starting
    RecordsLost, // it ended well, but its record could not be written
    // Only in a record written while the device is being written: no run ends on it, so a
    // report whose last record of a device says it means the device was left mid-way.
    InProgress,
};

// The key as events and records spell it: "upgraded", "not-run", ...
const char* OutcomeKey(DeviceOutcome outcome);

// The outcome a key names; nullopt for a key this station does not know.
std::optional<DeviceOutcome> OutcomeFromKey(QStringView key);

// Whether the device needs nothing more from this run: upgraded, or found already so (and, for
// a run that only connects, connected: an upgrade run never ends a device there).
constexpr bool OutcomeIsDone(DeviceOutcome outcome) {
    return outcome == DeviceOutcome::Upgraded || outcome == DeviceOutcome::Skipped ||
           outcome == DeviceOutcome::Identical || outcome == DeviceOutcome::Connected;
}

} // namespace uprovia
