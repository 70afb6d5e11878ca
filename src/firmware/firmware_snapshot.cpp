/*
 * Reads a firmware file in one pass into a shared FirmwareSnapshot that is never changed
 * afterwards: the size and SHA-256 over every byte, the header text, and the image cut by
 * CutFirmwareImage. The kind is the one the caller gives or, when that is empty, the code of the
 * catalogue row the header text names. An open or read failure returns a snapshot that keeps the
 * error with size -1 and no hash; a failed cut keeps size and hash. IsSha256Hex and
 * WhyNotExpectedSha256 check an operator's expected hash against the snapshot's.
 */
#include "firmware/firmware_snapshot.h"

#include "firmware/block_layout.h"
#include "firmware/device_catalogue.h"
#include "firmware/firmware_file.h"
#include "firmware/header.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cctype>

namespace uprovia {
namespace {

constexpr qint64 kChunkBytes = 64 * 1024;

std::shared_ptr<const FirmwareSnapshot> Unreadable(FirmwareSnapshot snapshot,
                                                   ImageLoadError error) {
    // Size and sha256 stay at their defaults (-1 and empty), which is how a snapshot says the file
    // could not be read.
    snapshot.error = error;
    return std::make_shared<const FirmwareSnapshot>(std::move(snapshot));
}

} // namespace

std::shared_ptr<const FirmwareSnapshot> ReadFirmwareSnapshot(const QString& path,
                                                             const QString& deviceTypeCode) {
    FirmwareSnapshot snapshot;
    snapshot.path = path;
    QFile file;
    if (!OpenFirmwareFile(file, path)) {
        return Unreadable(std::move(snapshot), ImageLoadError::CannotOpen);
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char header[kHeaderSize];
    const qint64 headerBytes = ReadUpTo(file, header, kHeaderSize);
    if (headerBytes < 0) {
        return Unreadable(std::move(snapshot), ImageLoadError::ReadError);
    }
    // The header bytes go through the hash too, so the hash and size cover the whole file, not
    // just the image.
    hash.addData(QByteArrayView(header, headerBytes));
    snapshot.header = HeaderText(QByteArrayView(header, headerBytes));
    snapshot.deviceTypeCode = deviceTypeCode;
    // With no kind given and no catalogue row for the header, the code stays empty; then no layout
    // is found here and the same lookup in CutFirmwareImage reports UnknownKind.
    if (snapshot.deviceTypeCode.isEmpty()) {
        if (const CatalogueRow* row = FindCatalogueRow(snapshot.header)) {
            snapshot.deviceTypeCode = QString::fromLatin1(row->code);
        }
    }
    const BlockLayout* layout = FindBlockLayout(snapshot.deviceTypeCode);
    // Without a layout nothing is kept, but the loop below still reads and hashes the whole file.
    const qint64 keep = layout != nullptr ? LargestImage(*layout) : 0;

    // The rest of the file goes through the hash; only what the image can use is kept.
    QByteArray imageBytes;
    QByteArray chunk(kChunkBytes, Qt::Uninitialized);
    qint64 size = headerBytes;
    for (;;) {
        // ReadUpTo returns short only at the file's end, so a short chunk ends the loop: 100000
        // bytes after the header arrive as 65536 then 34464; a rest of exactly 65536 bytes takes
        // one more read that returns 0.
        const qint64 got = ReadUpTo(file, chunk.data(), chunk.size());
        if (got < 0) {
            return Unreadable(std::move(snapshot), ImageLoadError::ReadError);
        }
        const QByteArrayView read(chunk.constData(), got);
        hash.addData(read);
        size += got;
        if (imageBytes.size() < keep) {
            // Keeps only up to keep bytes in all: with keep 1000 and a first chunk of 65536, the
            // first 1000 are kept and later chunks only feed the hash.
            imageBytes.append(read.first(qMin<qint64>(got, keep - imageBytes.size())));
        }
        if (got < chunk.size()) {
            break;
        }
    }
    snapshot.size = size;
    // toHex gives lower-case digits, which WhyNotExpectedSha256 relies on when it compares.
    snapshot.sha256 = hash.result().toHex();
    ImageLoadResult cut = CutFirmwareImage(imageBytes, snapshot.deviceTypeCode);
    snapshot.error = cut.error;
    snapshot.image = std::move(cut.image);
    if (snapshot.image) {
        snapshot.image->FilePath = path;
    }
    return std::make_shared<const FirmwareSnapshot>(std::move(snapshot));
}

bool IsSha256Hex(const QByteArray& text) {
    return text.size() == 64 && std::all_of(text.cbegin(), text.cend(), [](char c) {
               // The cast to unsigned char keeps bytes from 0x80 upwards out of the negative
               // values std::isxdigit must not be given.
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

QString WhyNotExpectedSha256(const FirmwareSnapshot& snapshot, const QByteArray& expected) {
    // The expected hash is lowered because IsSha256Hex accepts either case while sha256 is always
    // lower-case hex.
    if (expected.toLower() == snapshot.sha256) {
        return {};
    }
    return QStringLiteral("the file's SHA-256 is %1, not the %2 expected")
        .arg(QString::fromLatin1(snapshot.sha256), QString::fromLatin1(expected.toLower()));
}

} // namespace uprovia
