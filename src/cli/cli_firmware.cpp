/*
 * Wraps CheckFirmware so a refused file is always reported on stderr with its path, and builds the
 * JSON result line that ends a run refused for its file.
 */
#include "cli_firmware.h"

#include "cli_common.h"
#include "station/device_outcome.h"
#include "station/text_rows.h"
#include "station/text_table.h"

namespace uprovia::cli {

std::optional<CheckedFirmware> CheckFirmwareFile(const QString& path, QString* problem) {
    QString why;
    std::optional<CheckedFirmware> checked = CheckFirmware(path, &why);
    // The stderr message is printed even when the caller also asks for the reason in *problem, so
    // both the message and the stored reason exist.
    if (!checked) {
        PrintError(QStringLiteral("firmware file \"%1\": %2").arg(path, why));
        if (problem != nullptr) {
            *problem = why;
        }
    }
    return checked;
}

void PrintFirmwareFileResult(const char* step, int languageIndex, const QString& problem) {
    // Only the step, the language of the text and the detail vary. The row, the exit code
    // FirmwareFile and the outcome FileError are the same for every refused file.
    JsonLine()
        .add(QLatin1StringView("event"), QStringLiteral("result"))
        .add(QLatin1StringView("step"), QString::fromLatin1(step))
        .add(QLatin1StringView("row"), TextRow::LoadFirmwareFileError)
        .add(QLatin1StringView("text"), TextTable(TextRow::LoadFirmwareFileError, languageIndex))
        .add(QLatin1StringView("exit"), static_cast<int>(ExitCode::FirmwareFile))
        .add(QLatin1StringView("detail"), problem)
        .add(QLatin1StringView("outcome"),
             QString::fromLatin1(OutcomeKey(DeviceOutcome::FileError)))
        .print();
}

} // namespace uprovia::cli
