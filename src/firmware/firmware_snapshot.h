#pragma once

// The firmware file as one read found it. Every device of a run and the record of the run take
// header, image and hash from the same read, so the header compared with a device's model is
// the header of the bytes that device is sent, and the hash recorded is theirs.
#include "firmware/firmware_image.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace uprovia {

struct FirmwareSnapshot {
    QString path;
    qint64 size = -1;       // every byte read, header included; -1 when the file could not be read
    QByteArray sha256;      // lower-case hex of those bytes; empty when the file could not be read
    QByteArray header;      // the header text (HeaderText of the first kHeaderSize bytes)
    QString deviceTypeCode; // the kind the image was cut for; may be empty
    std::optional<FirmwareImage> image; // set exactly when error is None
    ImageLoadError error = ImageLoadError::None;
};

// Reads the whole file once: its size and SHA-256 over every byte, its header text, and the
// image cut into the blocks of kind `deviceTypeCode`, or, when that is empty, of the kind of
// the catalogue row the header names. Holds no more image bytes than the kind's largest image.
// Never null.
std::shared_ptr<const FirmwareSnapshot> ReadFirmwareSnapshot(const QString& path,
                                                             const QString& deviceTypeCode = {});

// Whether `text` is a SHA-256 as the operator gives one to expect: 64 hexadecimal digits, of
// either case.
bool IsSha256Hex(const QByteArray& text);

// Why the read is not the file the operator expects (`expected`: IsSha256Hex): both hashes; empty
// when the read's hash is the expected one.
QString WhyNotExpectedSha256(const FirmwareSnapshot& snapshot, const QByteArray& expected);

} // namespace uprovia
