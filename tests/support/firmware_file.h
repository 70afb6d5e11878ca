#pragma once

// Firmware files for tests: a 16-byte header and an image whose blocks all differ, so a
// block sent twice, out of place or not at all shows in the device's flash.
#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

namespace uprovia::testing {

// The same bytes for the same length on every run.
inline QByteArray PatternImage(qsizetype bytes) {
    QByteArray image(bytes, '\0');
    QRandomGenerator generator(static_cast<quint32>(bytes));
    for (char& byte : image) {
        byte = static_cast<char>(generator.bounded(256));
    }
    return image;
}

// The header text padded with zero bytes (or cut) to 16 bytes, then the image.
inline bool WriteFirmwareFile(const QString& path, const QByteArray& header,
                              const QByteArray& image) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(header.leftJustified(16, '\0', true) + image) == 16 + image.size();
}

} // namespace uprovia::testing
