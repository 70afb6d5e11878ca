// uprovia-cli info FILE [--json]: what the station makes of a firmware file at step 1, and the
// blocks that loading its image would give.
#include "cli_common.h"
#include "cli_firmware.h"
#include "firmware/header.h"
#include "link/link_text.h"

#include <QFileInfo>

#include <algorithm>

namespace uprovia::cli {
namespace {

// Declared ahead so that kInfo can name the function before its body is given.
ExitCode RunInfo(const QStringList& arguments);

constexpr Subcommand kInfo{"info", "Shows a firmware file's header, device kind and blocks.",
                           RunInfo};
// Registration runs during static initialisation; the bool exists only so the call can initialise
// a constant and is never read.
[[maybe_unused]] const bool kRegistered = RegisterSubcommand(kInfo);

void PrintReadable(const QString& path, const CheckedFirmware& firmware) {
    // The row and layout pointers are dereferenced without a check; a CheckedFirmware reaching
    // here came from a successful CheckFirmwareFile.
    const CatalogueRow& row = *firmware.row;
    const BlockLayout& layout = *firmware.layout;
    const auto line = [](const char* name, const QString& value) {
        // A field width of -12 left-justifies the label in 12 characters, so the values line up in
        // one column.
        PrintLine(QStringLiteral("%1 %2").arg(QLatin1StringView(name), -12).arg(value));
    };
    line("file:", path);
    // The header bytes are taken one byte per character (Latin-1) and go through EscapeControls
    // before they reach the terminal.
    line("header:", EscapeControls(QString::fromLatin1(firmware.header)));
    line("model:", QString::fromLatin1(row.model));
    line("code:", QString::fromLatin1(row.code));
    line("links:",
         row.serialOnly ? QStringLiteral("serial only") : QStringLiteral("serial and TCP"));
    // The device ID and forced line rows are printed only for kinds that have them, so most files
    // show neither.
    if (row.hideDeviceId) {
        line("device ID:", QStringLiteral("none (the device takes no ID)"));
    }
    if (row.forceLine115200n) {
        line("line:", QLatin1StringView(kForcedCatalogueLine) +
                          (row.lockLineSettings ? QStringLiteral(" (fixed)")
                                                : QStringLiteral(" (preset, may be changed)")));
    }
    // The layout figures come from the catalogue row's kind; the block count comes from the image
    // actually loaded from this file.
    line("block size:", QString::number(layout.BlockSize));
    line("max blocks:",
         QString::number(layout.MaxBlocks) +
             (layout.wholeBlocksOnly ? QStringLiteral(" (whole blocks only)") : QString()));
    line("block count:", QString::number(firmware.image.BlockCount));

    // Image bytes the station never sends, so the operator does not find out on the device.
    const qint64 imageBytes = std::max<qint64>(0, QFileInfo(path).size() - kHeaderSize);
    // For example 10000 image bytes, 9 blocks of 1024 give 10000 - 9216 = 784 unsent bytes; a file
    // shorter than the header clamps to 0 and yields a negative value, so nothing is printed.
    const qint64 unsent = imageBytes - qint64(firmware.image.BlockCount) * layout.BlockSize;
    if (unsent > 0) {
        // If loading stopped at the kind's maximum, the leftover is beyond the cap; otherwise it
        // can only be a tail shorter than one block.
        const QString why = firmware.image.BlockCount == layout.MaxBlocks
                                ? QStringLiteral("beyond the kind's largest image")
                                : QStringLiteral("a partial last block is never sent");
        line("not sent:", QStringLiteral("%1 bytes after block %2 (%3)")
                              .arg(unsent)
                              .arg(firmware.image.BlockCount)
                              .arg(why));
    }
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
    // Exactly two positional arguments are accepted: the subcommand name and FILE, which is why
    // FILE is read at index 1.
    if (const auto exit = ParseCommandLine(parser, kInfo, arguments, 2, 2)) {
        return *exit;
    }
    const QString path = parser.positionalArguments().at(1);

    // This is the same check the step subcommands run before touching a link, so info reports what
    // they would load.
    const std::optional<CheckedFirmware> firmware = CheckFirmwareFile(path);
    if (!firmware) {
        // Any failure of CheckFirmwareFile (unreadable file, model without a row, no image bytes)
        // ends here with the firmware-file exit code.
        return ExitCode::FirmwareFile;
    }
    const CatalogueRow& row = *firmware->row;
    const BlockLayout& layout = *firmware->layout;

    // With --json the keys match the option's help text; "links" becomes "serial" or "serial+tcp"
    // from the row's serialOnly flag.
    if (parser.isSet(json)) {
        JsonLine()
            .add(QLatin1StringView("header"), QString::fromLatin1(firmware->header))
            .add(QLatin1StringView("code"), QString::fromLatin1(row.code))
            .add(QLatin1StringView("model"), QString::fromLatin1(row.model))
            .add(QLatin1StringView("links"),
                 row.serialOnly ? QStringLiteral("serial") : QStringLiteral("serial+tcp"))
            .add(QLatin1StringView("block_size"), layout.BlockSize)
            .add(QLatin1StringView("max_blocks"), layout.MaxBlocks)
            .add(QLatin1StringView("block_count"), firmware->image.BlockCount)
            .print();
    } else {
        PrintReadable(path, *firmware);
    }
    return ExitCode::Ok;
}

} // namespace
} // namespace uprovia::cli
