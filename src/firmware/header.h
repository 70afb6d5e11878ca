#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace uprovia {

// A .QLB file starts with a 16-byte header; the image follows it.
inline constexpr int kHeaderSize = 16;

// The header text of a .QLB file: the header bytes up to the first zero byte (all of them if
// none is zero), with every leading and trailing byte of code 0x20 or lower removed. Only the
// first kHeaderSize bytes count; given fewer (a short file), the text is made of the bytes
// given. Bytes stay 8-bit: the text may hold any byte from 0x21 upwards.
QByteArray HeaderText(QByteArrayView headerBytes);

// Opens the file at path read-only, reads its header and returns its header text; nullopt when
// the file cannot be opened or read (a directory cannot). A file shorter than the header gives
// the text of the bytes it holds, an empty file an empty text.
std::optional<QByteArray> ReadHeaderText(const QString& path);

} // namespace uprovia
