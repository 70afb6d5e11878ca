/*
 * Decides whether a firmware file can be loaded and, when it can, gathers what loading needs. The
 * file is read once into a snapshot, and the header and image are taken from that one read. The
 * order of checks is fixed: an unreadable file first, then a header naming no catalogue model,
 * then the snapshot's own load error. Every refusal goes through Refused, which writes a reason
 * for the operator into *problem and yields nullopt. On success, the catalogue row and the block
 * layout for that row's code come with the image.
 */
#include "firmware/firmware_check.h"

#include "firmware/header.h"
#include "link/link_text.h"
#include "link/regular_file.h"

#include <QFileInfo>

namespace uprovia {
namespace {

// Lets each refusal be a single return statement. `problem` must be non-null, because it is
// written unconditionally.
std::nullopt_t Refused(const QString& what, QString* problem) {
    *problem = what;
    return std::nullopt;
}

// Looks at the path again to explain a failed read, from the most specific cause to the least:
// missing, a directory, WhyNotAFileToRead's reason, and otherwise a generic reason.
QString UnreadableReason(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return QStringLiteral("no such file");
    }
    if (info.isDir()) {
        return QStringLiteral("is a directory, not a firmware file");
    }
    if (const std::optional<QString> why = WhyNotAFileToRead(path)) {
        return *why;
    }
    return QStringLiteral("cannot be opened or read");
}

QString NoImageReason(qint64 fileSize, const CatalogueRow& row, const BlockLayout& layout) {
    // A larger file in a whole-blocks-only kind means the image had bytes but fewer than one
    // block. With KT550's 64-byte blocks, a file 40 bytes past the header gets this message.
    if (layout.wholeBlocksOnly && fileSize > kHeaderSize) {
        return QStringLiteral("the image after the %1-byte header is shorter than one %2-byte "
                              "block, and %3 takes whole blocks only")
            .arg(kHeaderSize)
            .arg(layout.BlockSize)
            .arg(QLatin1StringView(row.model));
    }
    return QStringLiteral("no image bytes after the %1-byte header").arg(kHeaderSize);
}

} // namespace

std::optional<CheckedFirmware> CheckFirmware(const QString& path, QString* problem) {
    CheckedFirmware checked;
    checked.snapshot = ReadFirmwareSnapshot(path);
    const FirmwareSnapshot& snapshot = *checked.snapshot;
    // A negative size means nothing could be read, so this refusal comes before the header is
    // examined.
    if (snapshot.size < 0) {
        return Refused(UnreadableReason(path), problem);
    }
    checked.header = snapshot.header;
    checked.row = FindCatalogueRow(checked.header);
    if (checked.row == nullptr) {
        return Refused(QStringLiteral("unknown model: the header text \"%1\" begins with "
                                      "no model name of the device catalogue")
                           .arg(EscapeControls(QString::fromLatin1(checked.header))),
                       problem);
    }
    const QString code = QString::fromLatin1(checked.row->code);
    checked.layout = FindBlockLayout(code);
    // Reached only after a model is found. Only None carries an image, and UnknownKind falls
    // through to the last refusal.
    switch (snapshot.error) {
    case ImageLoadError::None:
        checked.image = *snapshot.image;
        return checked;
    case ImageLoadError::CannotOpen:
    case ImageLoadError::ReadError:
        return Refused(UnreadableReason(path), problem);
    case ImageLoadError::NoImageBytes:
        return Refused(NoImageReason(snapshot.size, *checked.row, *checked.layout), problem);
    case ImageLoadError::UnknownKind:
        break;
    }
    return Refused(QStringLiteral("no block layout for kind \"%1\"").arg(code), problem);
}

} // namespace uprovia
