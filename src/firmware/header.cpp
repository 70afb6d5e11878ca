/*
 * Derives a .QLB header's text from its first bytes, and reads that text straight from a file.
 */
#include "firmware/header.h"

#include "firmware/firmware_file.h"

namespace uprovia {
namespace {

bool IsBlank(char c) {
    // The unsigned cast makes bytes from 0x80 upwards count as text, not blank.
    return static_cast<unsigned char>(c) <= 0x20;
}

} // namespace

QByteArray HeaderText(QByteArrayView headerBytes) {
    QByteArrayView text = headerBytes.first(qMin<qsizetype>(headerBytes.size(), kHeaderSize));
    // The text ends at the first zero byte, then blanks are trimmed from both ends: "AB \0xyz"
    // becomes "AB " and then "AB".
    if (const qsizetype zero = text.indexOf('\0'); zero >= 0) {
        text.truncate(zero);
    }
    while (!text.isEmpty() && IsBlank(text.front())) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && IsBlank(text.back())) {
        text.chop(1);
    }
    return text.toByteArray();
}

std::optional<QByteArray> ReadHeaderText(const QString& path) {
    QFile file;
    if (!OpenFirmwareFile(file, path)) {
        return std::nullopt;
    }
    char header[kHeaderSize];
    // A file shorter than the header gives fewer bytes, which is not an error; only a failed read
    // gives nullopt.
    const qint64 got = ReadUpTo(file, header, kHeaderSize);
    if (got < 0) {
        return std::nullopt;
    }
    return HeaderText(QByteArrayView(header, got));
}

} // namespace uprovia
