#pragma once

// The firmware-file check that info, connect and upgrade share, said on stderr.
#include "firmware/firmware_check.h"

#include <QString>

#include <optional>

namespace uprovia::cli {

// CheckFirmware, and on a refused file says why on stderr (naming the file), stores the same
// reason in *problem when given, and returns nullopt; the caller exits with
// ExitCode::FirmwareFile.
std::optional<CheckedFirmware> CheckFirmwareFile(const QString& path, QString* problem = nullptr);

// The result line that ends a --json connect or upgrade whose file was refused: the step that
// was asked for, row 9 ("Load firmware file error!") in the chosen language, exit 3 and the
// problem CheckFirmwareFile found as its detail.
void PrintFirmwareFileResult(const char* step, int languageIndex, const QString& problem);

} // namespace uprovia::cli
