// uprovia-cli info FILE [--json]: what the station makes of a firmware file at step 1, and the
// blocks that loading its image would give.
#include "cli_common.h"

#include "firmware/block_layout.h"
#include "firmware/device_catalogue.h"
#include "firmware/firmware_image.h"
#include "firmware/header.h"

#include <QFileInfo>

namespace uprovia::cli {
namespace {

ExitCode RunInfo(const QStringList& arguments);

constexpr Subcommand kInfo{"info", "Shows a firmware file's header, device kind and blocks.",
                           RunInfo};
[[maybe_unused]] const bool kRegistered = RegisterSubcommand(kInfo);

ExitCode FileError(const QString& path, const QString& what) {
    PrintError(QStringLiteral("firmware file \"%1\": %2").arg(path, what));
    return ExitCode::FirmwareFile;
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

QString NoImageReason(const QString& path, const CatalogueRow& row, const BlockLayout& layout) {
    if (layout.wholeBlocksOnly && QFileInfo(path).size() > kHeaderSize) {
        return QStringLiteral("the image after the %1-byte header is shorter than one %2-byte "
                              "block, and %3 takes whole blocks only")
            .arg(kHeaderSize)
            .arg(layout.BlockSize)
            .arg(QLatin1StringView(row.model));
    }
    return QStringLiteral("no image bytes after the %1-byte header").arg(kHeaderSize);
}

void PrintReadable(const QString& path, const QByteArray& header, const CatalogueRow& row,
                   const BlockLayout& layout, const FirmwareImage& image) {
    const auto line = [](const char* name, const QString& value) {
        PrintLine(QStringLiteral("%1 %2").arg(QLatin1StringView(name), -12).arg(value));
    };
    line("file:", path);
    line("header:", QString::fromLatin1(header));
    line("model:", QString::fromLatin1(row.model));
    line("code:", QString::fromLatin1(row.code));
    line("links:",
         row.serialOnly ? QStringLiteral("serial only") : QStringLiteral("serial and TCP"));
    if (row.hideDeviceId) {
        line("device ID:", QStringLiteral("none (the device takes no ID)"));
    }
    if (row.forceLine115200n) {
        line("line:", QLatin1StringView(kForcedCatalogueLine) +
                          (row.lockLineSettings ? QStringLiteral(" (fixed)")
                                                : QStringLiteral(" (preset, may be changed)")));
    }
    line("block size:", QString::number(layout.BlockSize));
    line("max blocks:",
         QString::number(layout.MaxBlocks) +
             (layout.wholeBlocksOnly ? QStringLiteral(" (whole blocks only)") : QString()));
    line("block count:", QString::number(image.BlockCount));
}

ExitCode RunInfo(const QStringList& arguments) {
    QCommandLineParser parser;
    BeginParser(parser, kInfo);
    parser.setApplicationDescription(QStringLiteral(
        "Reads the header of FILE, finds its model in the device catalogue and loads its image\n"
        "as the connect step would. Exit code 3 when the file cannot be read, its model is in\n"
        "no catalogue row or it holds no image bytes to send."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The .QLB firmware file."));
    const QCommandLineOption json(
        QStringLiteral("json"),
        QStringLiteral("Prints one JSON object with the keys header, code, model, links "
                       "(\"serial\" or \"serial+tcp\"), block_size, max_blocks and block_count."));
    parser.addOption(json);
    if (const auto exit = ParseCommandLine(parser, kInfo, arguments, 2, 2)) {
        return *exit;
    }
    const QString path = parser.positionalArguments().at(1);

    const std::optional<QByteArray> header = ReadHeaderText(path);
    if (!header) {
        return FileError(path, UnreadableReason(path));
    }
    const CatalogueRow* row = FindCatalogueRow(*header);
    if (row == nullptr) {
        return FileError(path, QStringLiteral("unknown model: the header text \"%1\" begins with "
                                              "no model name of the device catalogue")
                                   .arg(QString::fromLatin1(*header)));
    }
    const QString code = QString::fromLatin1(row->code);
    const BlockLayout* layout = FindBlockLayout(code);
    const ImageLoadResult loaded = LoadFirmwareImage(path, code);
    switch (loaded.error) {
    case ImageLoadError::None:
        break;
    case ImageLoadError::CannotOpen:
    case ImageLoadError::ReadError:
        return FileError(path, UnreadableReason(path));
    case ImageLoadError::NoImageBytes:
        return FileError(path, NoImageReason(path, *row, *layout));
    case ImageLoadError::UnknownKind:
        return FileError(path, QStringLiteral("no block layout for kind \"%1\"").arg(code));
    }

    if (parser.isSet(json)) {
        JsonLine()
            .add(QLatin1StringView("header"), QString::fromLatin1(*header))
            .add(QLatin1StringView("code"), code)
            .add(QLatin1StringView("model"), QString::fromLatin1(row->model))
            .add(QLatin1StringView("links"),
                 row->serialOnly ? QStringLiteral("serial") : QStringLiteral("serial+tcp"))
            .add(QLatin1StringView("block_size"), layout->BlockSize)
            .add(QLatin1StringView("max_blocks"), layout->MaxBlocks)
            .add(QLatin1StringView("block_count"), loaded.image->BlockCount)
            .print();
    } else {
        PrintReadable(path, *header, *row, *layout, *loaded.image);
    }
    return ExitCode::Ok;
}

} // namespace
} // namespace uprovia::cli
