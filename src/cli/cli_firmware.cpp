#include "cli_firmware.h"

#include "app/text_table.h"
#include "cli_common.h"
#include "firmware/header.h"
#include "station/text_rows.h"

#include <QFileInfo>

namespace uprovia::cli {
namespace {

// Says on stderr what is wrong with the file, and hands the same words to the caller.
std::nullopt_t FileError(const QString& path, const QString& what, QString* problem) {
    PrintError(QStringLiteral("firmware file \"%1\": %2").arg(path, what));
    if (problem != nullptr) {
        *problem = what;
    }
    return std::nullopt;
}

QString UnreadableReason(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return QStringLiteral("no such file");
    }
    if (info.isDir()) {
        return QStringLiteral("is a directory, not a firmware file");
    }
    return QStringLiteral("cannot be opened or read");
}

QString NoImageReason(qint64 fileSize, const CatalogueRow& row, const BlockLayout& layout) {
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

std::optional<CheckedFirmware> CheckFirmwareFile(const QString& path, QString* problem) {
    CheckedFirmware checked;
    checked.snapshot = ReadFirmwareSnapshot(path);
    const FirmwareSnapshot& snapshot = *checked.snapshot;
    if (snapshot.size < 0) {
        return FileError(path, UnreadableReason(path), problem);
    }
    checked.header = snapshot.header;
    checked.row = FindCatalogueRow(checked.header);
    if (checked.row == nullptr) {
        return FileError(path,
                         QStringLiteral("unknown model: the header text \"%1\" begins with "
                                        "no model name of the device catalogue")
                             .arg(EscapeControls(QString::fromLatin1(checked.header))),
                         problem);
    }
    const QString code = QString::fromLatin1(checked.row->code);
    checked.layout = FindBlockLayout(code);
    switch (snapshot.error) {
    case ImageLoadError::None:
        checked.image = *snapshot.image;
        return checked;
    case ImageLoadError::CannotOpen:
    case ImageLoadError::ReadError:
        return FileError(path, UnreadableReason(path), problem);
    case ImageLoadError::NoImageBytes:
        return FileError(path, NoImageReason(snapshot.size, *checked.row, *checked.layout),
                         problem);
    case ImageLoadError::UnknownKind:
        break;
    }
    return FileError(path, QStringLiteral("no block layout for kind \"%1\"").arg(code), problem);
}

void PrintFirmwareFileResult(const char* step, int languageIndex, const QString& problem) {
    JsonLine()
        .add(QLatin1StringView("event"), QStringLiteral("result"))
        .add(QLatin1StringView("step"), QString::fromLatin1(step))
        .add(QLatin1StringView("row"), TextRow::LoadFirmwareFileError)
        .add(QLatin1StringView("text"), TextTable(TextRow::LoadFirmwareFileError, languageIndex))
        .add(QLatin1StringView("exit"), static_cast<int>(ExitCode::FirmwareFile))
        .add(QLatin1StringView("detail"), problem)
        .print();
}

} // namespace uprovia::cli
