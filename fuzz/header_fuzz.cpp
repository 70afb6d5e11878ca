// Arbitrary .QLB file beginnings: the header text is at most 16 bytes, holds no zero byte, has
// no blank at either end, and a catalogue row found for it is a prefix of it. The rest of the
// input, as an image, loads into blocks that hold its bytes and 0xFF after them.
#include "firmware/block_layout.h"
#include "firmware/device_catalogue.h"
#include "firmware/firmware_image.h"
#include "firmware/header.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace uprovia;
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QByteArray text = HeaderText(input);
    Check(text.size() <= kHeaderSize);
    Check(!text.contains('\0'));
    Check(text.isEmpty() || (!IsBlank(text.front()) && !IsBlank(text.back())));
    Check(input.first(qMin<qsizetype>(input.size(), kHeaderSize)).indexOf(text) >= 0);

    for (const QByteArrayView candidate : {QByteArrayView(text), input}) {
        if (const CatalogueRow* row = FindCatalogueRow(candidate)) {
            Check(candidate.startsWith(row->model));
            Check(FindBlockLayout(QString::fromLatin1(row->code)) != nullptr);
        }
    }

    // The image behind the header, for the kind the header names (or kind "80", the largest).
    const CatalogueRow* row = FindCatalogueRow(text);
    const QString code = QString::fromLatin1(row != nullptr ? row->code : "80");
    QByteArray bytes = input.toByteArray();
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    const ImageLoadResult result = ReadFirmwareImage(file, code);
    const qsizetype imageBytes = qMax<qsizetype>(0, input.size() - kHeaderSize);
    const BlockLayout& layout = *FindBlockLayout(code);
    Check(result.image.has_value() == (result.error == ImageLoadError::None));
    if (result.image) {
        const FirmwareImage& image = *result.image;
        Check(image.BlockCount == BlockCountFor(layout, imageBytes));
        Check(image.Bytes.size() == qsizetype(image.BlockCount) * layout.BlockSize);
        for (qsizetype k = 0; k < image.Bytes.size(); ++k) {
            Check(image.Bytes[k] == (k < imageBytes ? input[kHeaderSize + k] : char(0xFF)));
        }
    } else {
        Check(result.error == ImageLoadError::NoImageBytes &&
              BlockCountFor(layout, imageBytes) == 0);
    }
    return 0;
}
