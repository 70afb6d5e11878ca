#pragma once

// The firmware-file check that info, connect and upgrade share.
#include "firmware/block_layout.h"
#include "firmware/device_catalogue.h"
#include "firmware/firmware_image.h"
#include "firmware/firmware_snapshot.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace uprovia::cli {

struct CheckedFirmware {
    QByteArray header;                   // the header text
    const CatalogueRow* row = nullptr;   // the catalogue row of its model
    const BlockLayout* layout = nullptr; // the block layout of that row's kind
    FirmwareImage image;                 // the image as the connect step would load it
    // The one read that header and image come from; the run sends these bytes to every device.
    std::shared_ptr<const FirmwareSnapshot> snapshot;
};

// Reads the file once (ReadFirmwareSnapshot): its header text, the catalogue row
// of the model that starts it, and its image in blocks. On failure prints why on stderr (no
// such file, a directory, unreadable, which header text names no catalogue model, no image
// bytes to send), stores the same reason in *problem when given, and returns nullopt; the
// caller exits with ExitCode::FirmwareFile.
std::optional<CheckedFirmware> CheckFirmwareFile(const QString& path, QString* problem = nullptr);

// The result line that ends a --json connect or upgrade whose file was refused: the step that
// was asked for, row 9 ("Load firmware file error!") in the chosen language, exit 3 and the
// problem CheckFirmwareFile found as its detail.
void PrintFirmwareFileResult(const char* step, int languageIndex, const QString& problem);

} // namespace uprovia::cli
