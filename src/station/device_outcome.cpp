/*
 * Maps each DeviceOutcome to its stable key and back by a linear scan of the one kKeys table.
 * Adding or renaming a key there changes both directions together.
 */
#include "station/device_outcome.h"

#include <QLatin1StringView>

#include <array>
#include <utility>

namespace uprovia {
namespace {

// Every outcome once, with its key: the one table both directions read.
constexpr std::array kKeys{
    std::pair{DeviceOutcome::Connected, "connected"},
    std::pair{DeviceOutcome::Upgraded, "upgraded"},
    std::pair{DeviceOutcome::Skipped, "skipped"},
    std::pair{DeviceOutcome::Identical, "identical"},
    std::pair{DeviceOutcome::NotIdentified, "not-identified"},
    std::pair{DeviceOutcome::WrongModel, "wrong-model"},
    std::pair{DeviceOutcome::PortFailed, "port-failed"},
    std::pair{DeviceOutcome::ProgramFailed, "program-failed"},
    std::pair{DeviceOutcome::VerifyFailed, "verify-failed"},
    std::pair{DeviceOutcome::FileError, "file-error"},
    std::pair{DeviceOutcome::NotRun, "not-run"},
    std::pair{DeviceOutcome::Interrupted, "interrupted"},
    std::pair{DeviceOutcome::RecordsLost, "records-lost"},
    std::pair{DeviceOutcome::InProgress, "in-progress"},
};

} // namespace

const char* OutcomeKey(DeviceOutcome outcome) {
    for (const auto& [value, key] : kKeys) {
        if (value == outcome) {
            return key;
        }
    }
    // An outcome missing from kKeys reads as "not-run", so the result is never a null pointer.
    return "not-run";
}

std::optional<DeviceOutcome> OutcomeFromKey(QStringView key) {
    for (const auto& [value, text] : kKeys) {
        // The match is exact and case-sensitive: "Upgraded" or " upgraded" gives nullopt.
        if (key == QLatin1StringView(text)) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace uprovia
