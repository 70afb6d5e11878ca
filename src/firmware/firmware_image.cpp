/*
 * Turns the bytes after a .QLB header into a FirmwareImage of whole blocks for one device kind.
 * LoadFirmwareImage opens the file and hands it to ReadFirmwareImage, which reads past the header,
 * reads at most the kind's largest image and passes what arrived to CutFirmwareImage.
 * CutFirmwareImage looks the layout up again, caps the bytes, pads the last block with 0xFF and
 * fills the struct. Any failure comes back as an ImageLoadResult with no image and the error.
 */
#include "firmware/firmware_image.h"

#include "firmware/block_layout.h"
#include "firmware/firmware_file.h"
#include "firmware/header.h"

namespace uprovia {
namespace {

ImageLoadResult Failure(ImageLoadError error) {
    return ImageLoadResult{std::nullopt, error};
}

} // namespace

QByteArrayView FirmwareImage::block(int index) const {
    if (index < 0 || index >= BlockCount) {
        return {};
    }
    // The cast comes before the multiply so a large index times BlockSize is not done in int; with
    // BlockSize 256, block 3 is bytes 768 to 1023, and Bytes always holds BlockCount * BlockSize
    // bytes, so the slice fits.
    return QByteArrayView(Bytes).sliced(qsizetype(index) * BlockSize, BlockSize);
}

ImageLoadResult CutFirmwareImage(QByteArrayView imageBytes, const QString& deviceTypeCode) {
    const BlockLayout* layout = FindBlockLayout(deviceTypeCode);
    if (layout == nullptr) {
        return Failure(ImageLoadError::UnknownKind);
    }
    const qsizetype used = qMin<qsizetype>(imageBytes.size(), LargestImage(*layout));
    const int blockCount = BlockCountFor(*layout, used);
    // Zero blocks means there is nothing to send, for instance no byte after the header.
    if (blockCount == 0) {
        return Failure(ImageLoadError::NoImageBytes);
    }
    // Every byte the image does not fill stays 0xFF, in every block.
    const qsizetype held = qsizetype(blockCount) * layout->BlockSize;
    // When held is less than used, the bytes past the last block are left out.
    QByteArray bytes = imageBytes.first(qMin(used, held)).toByteArray();
    // Pads the last block: with held 1024 and 1000 bytes copied, 24 bytes of 0xFF are appended.
    bytes.append(held - bytes.size(), char(0xFF));

    FirmwareImage image;
    image.DeviceTypeCode = deviceTypeCode;
    image.BlockSize = layout->BlockSize;
    image.BlockCount = blockCount;
    image.Bytes = std::move(bytes);
    return ImageLoadResult{std::move(image), ImageLoadError::None};
}

ImageLoadResult ReadFirmwareImage(QIODevice& file, const QString& deviceTypeCode) {
    const BlockLayout* layout = FindBlockLayout(deviceTypeCode);
    if (layout == nullptr) {
        return Failure(ImageLoadError::UnknownKind);
    }
    char header[kHeaderSize];
    // The header bytes are read only to move past them and then dropped; a short header is not an
    // error, and only a failed read is.
    if (ReadUpTo(file, header, kHeaderSize) < 0) {
        return Failure(ImageLoadError::ReadError);
    }
    // The buffer is the kind's largest image, so a longer file is never read further;
    // first(imageBytes) then trims it to the bytes that arrived.
    QByteArray bytes(LargestImage(*layout), Qt::Uninitialized);
    const qint64 imageBytes = ReadUpTo(file, bytes.data(), bytes.size());
    if (imageBytes < 0) {
        return Failure(ImageLoadError::ReadError);
    }
    return CutFirmwareImage(QByteArrayView(bytes).first(imageBytes), deviceTypeCode);
}

ImageLoadResult LoadFirmwareImage(const QString& path, const QString& deviceTypeCode) {
    QFile file;
    if (!OpenFirmwareFile(file, path)) {
        return Failure(ImageLoadError::CannotOpen);
    }
    ImageLoadResult result = ReadFirmwareImage(file, deviceTypeCode);
    // FilePath is set only when the cut succeeded, since a failure has no image to carry it.
    if (result.image) {
        result.image->FilePath = path;
    }
    return result;
}

} // namespace uprovia
