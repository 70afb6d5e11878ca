#pragma once

// How the firmware code opens and reads a .QLB file. Internal to src/firmware/.
#include <QFile>
#include <QIODevice>
#include <QString>

namespace uprovia {

// Opens an existing file read-only, without text translation. Other programs may go on
// reading and writing it. Unbuffered, so nothing past what the caller asks for is read. Fails
// for a missing file and for anything but a regular file (a FIFO, a device, a directory).
bool OpenFirmwareFile(QFile& file, const QString& path);

// Reads until `size` bytes have arrived or the device reports its end. Returns the number of
// bytes read, or -1 on a read error (then the bytes read so far do not count).
qint64 ReadUpTo(QIODevice& device, char* data, qint64 size);

} // namespace uprovia
