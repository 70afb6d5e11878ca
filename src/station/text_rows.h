#pragma once

// Rows of the text table that the steps show. The front ends turn a row into the text of
// the current language.
namespace uprovia::TextRow {

inline constexpr int LoadFirmwareFileError = 9;
inline constexpr int OpenPortError = 10;
inline constexpr int ConnectingDevice = 12;
inline constexpr int ConnectDeviceError = 13;
inline constexpr int ConnectDeviceOk = 14;
inline constexpr int FirmwareFileTypeError = 15;
inline constexpr int Programming = 16;
inline constexpr int ProgramError = 17;
inline constexpr int ProgramOk = 18;
inline constexpr int Verifying = 19;
inline constexpr int VerifyError = 20;
inline constexpr int VerifyOk = 21;
inline constexpr int Upgrading = 22;
inline constexpr int UpgradeOk = 23;

} // namespace uprovia::TextRow
