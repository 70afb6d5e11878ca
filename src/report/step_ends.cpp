/*
 * Reads the end of a connect or upgrade step three ways: the text-table row, the exit code and the
 * device outcome key. Each group of overloads uses the same case split. A change to one switch
 * needs the same change in the other two, or a device's row, code and key stop agreeing.
 */
#include "report/step_ends.h"

#include "station/text_rows.h"

namespace uprovia {

std::optional<int> EndRow(const ConnectResult& result) {
    switch (result.outcome) {
    case ConnectOutcome::Connected:
        // A connect that reached the device but left no image counts as a file failure. Connected
        // with a null image gives LoadFirmwareFileError here, ExitCode::FirmwareFile (3) in
        // EndExit and DeviceOutcome::FileError in EndOutcome.
        return result.image ? TextRow::ConnectDeviceOk : TextRow::LoadFirmwareFileError;
    case ConnectOutcome::TypeMismatch:
        return TextRow::FirmwareFileTypeError;
    case ConnectOutcome::NotIdentified:
    case ConnectOutcome::NoConnection:
        return TextRow::ConnectDeviceError;
    case ConnectOutcome::Interrupted:
        return std::nullopt;
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer,
    // which then reads as a connect error.
    return TextRow::ConnectDeviceError;
}

std::optional<int> EndRow(UpgradeOutcome outcome) {
    switch (outcome) {
    // A refused upgrade shares the row of a connect that loaded no image.
    case UpgradeOutcome::Refused:
        return TextRow::LoadFirmwareFileError;
    case UpgradeOutcome::OpenFailed:
        return TextRow::OpenPortError;
    case UpgradeOutcome::ProgramFailed:
        return TextRow::ProgramError;
    case UpgradeOutcome::VerifyFailed:
        return TextRow::VerifyError;
    case UpgradeOutcome::Upgraded:
        return TextRow::UpgradeOk;
    case UpgradeOutcome::Interrupted:
        return std::nullopt;
    }
    // The upgrade fallbacks here and below read an unlisted value as a programming failure.
    return TextRow::ProgramError;
}

ExitCode EndExit(const ConnectResult& result) {
    switch (result.outcome) {
    case ConnectOutcome::Connected:
        // Same image test as EndRow, so a connected device with no image exits 3 rather than 0.
        return result.image ? ExitCode::Ok : ExitCode::FirmwareFile;
    case ConnectOutcome::TypeMismatch:
        return ExitCode::TypeError;
    case ConnectOutcome::NotIdentified:
    case ConnectOutcome::NoConnection:
        return ExitCode::ConnectError;
    case ConnectOutcome::Interrupted:
        return ExitCode::Interrupted;
    }
    return ExitCode::ConnectError;
}

ExitCode EndExit(UpgradeOutcome outcome) {
    switch (outcome) {
    case UpgradeOutcome::Upgraded:
        return ExitCode::Ok;
    case UpgradeOutcome::Refused:
        return ExitCode::FirmwareFile;
    case UpgradeOutcome::OpenFailed:
        return ExitCode::OpenPort;
    case UpgradeOutcome::ProgramFailed:
        return ExitCode::Program;
    case UpgradeOutcome::VerifyFailed:
        return ExitCode::Verify;
    case UpgradeOutcome::Interrupted:
        return ExitCode::Interrupted;
    }
    return ExitCode::Program;
}

DeviceOutcome EndOutcome(const ConnectResult& result) {
    switch (result.outcome) {
    case ConnectOutcome::Connected:
        return result.image ? DeviceOutcome::Connected : DeviceOutcome::FileError;
    case ConnectOutcome::TypeMismatch:
        return DeviceOutcome::WrongModel;
    case ConnectOutcome::NotIdentified:
    case ConnectOutcome::NoConnection:
        // A silent loader and a failed identification end alike, as they share ConnectError and
        // ConnectDeviceError above.
        return DeviceOutcome::NotIdentified;
    case ConnectOutcome::Interrupted:
        return DeviceOutcome::Interrupted;
    }
    return DeviceOutcome::NotIdentified;
}

DeviceOutcome EndOutcome(UpgradeOutcome outcome) {
    switch (outcome) {
    case UpgradeOutcome::Upgraded:
        return DeviceOutcome::Upgraded;
    case UpgradeOutcome::Refused:
        return DeviceOutcome::FileError;
    case UpgradeOutcome::OpenFailed:
        return DeviceOutcome::PortFailed;
    case UpgradeOutcome::ProgramFailed:
        return DeviceOutcome::ProgramFailed;
    case UpgradeOutcome::VerifyFailed:
        return DeviceOutcome::VerifyFailed;
    case UpgradeOutcome::Interrupted:
        return DeviceOutcome::Interrupted;
    }
    return DeviceOutcome::ProgramFailed;
}

} // namespace uprovia
