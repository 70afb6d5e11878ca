#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

class QIODevice;

namespace uprovia {

// The image of a .QLB file, cut into the blocks its device kind's loader takes.
struct FirmwareImage {
    QString FilePath;
    QString DeviceTypeCode;
    int BlockSize = 0;
    int BlockCount = 0;
    // BlockCount * BlockSize bytes: block i is bytes i * BlockSize to (i + 1) * BlockSize - 1.
    // Every byte after the end of the image reads 0xFF.
    QByteArray Bytes;

    // Block index (0 to BlockCount - 1), BlockSize bytes; an empty view outside that range.
    QByteArrayView block(int index) const;
};

enum class ImageLoadError {
    None,
    CannotOpen,   // the file is missing, a directory, or refuses to open
    ReadError,    // a read failed before the image (or the kind's largest image) was read
    NoImageBytes, // nothing to send: no byte after the header, or no whole block for a kind
                  // that takes whole blocks only
    UnknownKind,  // no block layout for the DeviceTypeCode (an empty code has none)
};

struct ImageLoadResult {
    std::optional<FirmwareImage> image; // set exactly when error is None
    ImageLoadError error = ImageLoadError::None;
};

// Opens the file at path, skips its 16-byte header and cuts the image that follows into the
// blocks of the kind's layout (FindBlockLayout). Reads no more than the kind's largest image,
// however long the file is, and holds no more than that. The file is closed on return.
ImageLoadResult LoadFirmwareImage(const QString& path, const QString& deviceTypeCode);

// Cuts the image bytes that follow a file's header into the blocks of the kind's layout; bytes
// past the kind's largest image are left out.
ImageLoadResult CutFirmwareImage(QByteArrayView imageBytes, const QString& deviceTypeCode);

// The same from an open device positioned at the start of the file's header. FilePath stays
// empty. Tests use it to make a read fail in the middle of an image.
ImageLoadResult ReadFirmwareImage(QIODevice& file, const QString& deviceTypeCode);

} // namespace uprovia
