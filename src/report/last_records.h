#pragma once

// What an earlier run's report says each device last became, for a rerun that touches nothing
// already done. The report is read, never written: it is the site's history.
#include "link/link.h"

#include <QHash>
#include <QString>

namespace uprovia {

// The record fields a rerun decides on.
struct LastRecord {
    QString text;      // "Upgrade ok.", "Verify error!", ...
    QByteArray sha256; // the file the record's device was sent
};

struct LastRecords {
    // By RecordDeviceKey; only records of a step that reached the device ("connect" or
    // "upgrade"): a device a run never started keeps what it had.
    QHash<QString, LastRecord> byDevice;
    // Lines that are not a record (torn by a power cut, another writer's, edited by hand):
    // passed over and counted, so the caller can say so.
    int unreadableLines = 0;
    bool opened = false; // false: the file could not be opened (a first run has none)
};

LastRecords ReadLastRecords(const QString& path);

// A device as its records name it: the link, the port or ADDRESS:PORT, and the ID.
QString RecordDeviceKey(LinkKind kind, const LinkSettings& settings, int deviceId);

// The "address" a record gives for a link: the port name, or ADDRESS:PORT.
QString RecordAddress(LinkKind kind, const LinkSettings& settings);

} // namespace uprovia
