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
    return QByteArrayView(Bytes).sliced(qsizetype(index) * BlockSize, BlockSize);
}

ImageLoadResult ReadFirmwareImage(QIODevice& file, const QString& deviceTypeCode) {
    const BlockLayout* layout = FindBlockLayout(deviceTypeCode);
    if (layout == nullptr) {
        return Failure(ImageLoadError::UnknownKind);
    }
    char header[kHeaderSize];
    if (ReadUpTo(file, header, kHeaderSize) < 0) {
        return Failure(ImageLoadError::ReadError);
    }
    // Every byte the image does not fill stays 0xFF, in every block.
    QByteArray bytes(LargestImage(*layout), char(0xFF));
    const qint64 imageBytes = ReadUpTo(file, bytes.data(), bytes.size());
    if (imageBytes < 0) {
        return Failure(ImageLoadError::ReadError);
    }
    const int blockCount = BlockCountFor(*layout, imageBytes);
    if (blockCount == 0) {
        return Failure(ImageLoadError::NoImageBytes);
    }
    bytes.truncate(qsizetype(blockCount) * layout->BlockSize);
    bytes.squeeze();

    FirmwareImage image;
    image.DeviceTypeCode = deviceTypeCode;
    image.BlockSize = layout->BlockSize;
    image.BlockCount = blockCount;
    image.Bytes = std::move(bytes);
    return ImageLoadResult{std::move(image), ImageLoadError::None};
}

ImageLoadResult LoadFirmwareImage(const QString& path, const QString& deviceTypeCode) {
    QFile file;
    if (!OpenFirmwareFile(file, path)) {
        return Failure(ImageLoadError::CannotOpen);
    }
    ImageLoadResult result = ReadFirmwareImage(file, deviceTypeCode);
    if (result.image) {
        result.image->FilePath = path;
    }
    return result;
}

} // namespace uprovia
