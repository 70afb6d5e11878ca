#include "firmware/firmware_file.h"

#include "link/regular_file.h"

namespace uprovia {

bool OpenFirmwareFile(QFile& file, const QString& path) {
    file.setFileName(path);
    // A FIFO would hold the open until a writer came, /dev/zero would never end.
    if (WhyNotAFileToRead(path)) {
        return false;
    }
    return file.open(QIODevice::ReadOnly | QIODevice::ExistingOnly | QIODevice::Unbuffered);
}

qint64 ReadUpTo(QIODevice& device, char* data, qint64 size) {
    qint64 total = 0;
    while (total < size) {
        const qint64 got = device.read(data + total, size - total);
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        total += got;
    }
    return total;
}

} // namespace uprovia
