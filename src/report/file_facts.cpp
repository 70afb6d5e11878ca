/*
 * Gathers the path, size, SHA-256 and header that a run's record gives for its firmware, read from
 * the file or copied from a snapshot.
 */
#include "report/file_facts.h"

#include <QCryptographicHash>
#include <QFile>

namespace uprovia {

FileFacts ReadFileFacts(const QString& path, const QByteArray& header) {
    FileFacts facts;
    facts.path = path;
    facts.header = header;
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A file that cannot be opened or read leaves size at -1 and sha256 empty.
    if (file.open(QIODevice::ReadOnly) && hash.addData(&file)) {
        facts.size = file.size();
        facts.sha256 = hash.result().toHex();
    }
    return facts;
}

FileFacts FactsOf(const FirmwareSnapshot& snapshot) {
    // Designated initializers must follow FileFacts's member order.
    return {.path = snapshot.path,
            .size = snapshot.size,
            .sha256 = snapshot.sha256,
            .header = snapshot.header};
}

} // namespace uprovia
