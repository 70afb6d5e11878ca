#pragma once

// The firmware-file check made before any device is touched: a file the steps could send nothing
// from is refused, with the reason.
#include "firmware/block_layout.h"
#include "firmware/device_catalogue.h"
#include "firmware/firmware_image.h"
#include "firmware/firmware_snapshot.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace uprovia {

struct CheckedFirmware {
    QByteArray header;                   // the header text
    const CatalogueRow* row = nullptr;   // the catalogue row of its model
    const BlockLayout* layout = nullptr; // the block layout of that row's kind
    FirmwareImage image;                 // the image as the connect step would load it
    // The one read that header and image come from; the run sends these bytes to every device.
    std::shared_ptr<const FirmwareSnapshot> snapshot;
};

// Reads the file once (ReadFirmwareSnapshot): its header text, the catalogue row of the model
// that starts it, and its image in blocks. nullopt with the reason in *problem when the file is
// refused: no such file, a directory, unreadable, a header text that names no catalogue model
// (its control characters escaped), no image bytes to send.
std::optional<CheckedFirmware> CheckFirmware(const QString& path, QString* problem);

} // namespace uprovia
