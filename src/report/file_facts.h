#pragma once

// What the record of a run says about the firmware file it sent.
#include <QByteArray>
#include <QString>

#include "firmware/firmware_snapshot.h"

namespace uprovia {

struct FileFacts {
    QString path;
    qint64 size = -1;  // -1: the file could not be read
    QByteArray sha256; // lower-case hex; empty when the file could not be read
    QByteArray header; // the header text read at selection
};

// Reads the whole file once for its size and SHA-256.
FileFacts ReadFileFacts(const QString& path, const QByteArray& header);

// The facts of the read whose bytes were sent.
FileFacts FactsOf(const FirmwareSnapshot& snapshot);

} // namespace uprovia
