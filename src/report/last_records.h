#pragma once

// What an earlier run's report says each device last became, for a rerun that touches nothing
// already done. The report is read, never written: it is the site's history, and reports of
// several sites may be merged into one, so a record counts only as what the station that wrote
// it saw.
#include "link/link.h"
#include "report/run_record.h"
#include "station/device_outcome.h"

#include <QHash>
#include <QString>

#include <optional>

namespace uprovia {

// The station reading the report: which records are its own, and the texts its records quote
// (records written before records carried an outcome say how the device ended in text only).
struct RecordReader {
    QString station; // RecordSource::station of this station
    QString host;    // its host name, for records written before records named the station
    // The text the first language gives a finished upgrade, as such records quote it; empty:
    // those records are read as not upgraded.
    QString upgradedText;
};

// The reader of the records `source` writes.
RecordReader ReaderOf(const RecordSource& source);

// The record fields a rerun decides on.
struct LastRecord {
    QString text;      // the result text, as the record quotes it (for people)
    QByteArray sha256; // the file the record's device was sent
    // How the device ended; none for a line that may be the device's record but could not be
    // read (torn, cut by a power cut): the device may have been left anywhere.
    std::optional<DeviceOutcome> outcome;
    bool byThisStation = false; // written by the reading station
};

struct LastRecords {
    // By RecordDeviceKey; only records of a step that reached the device ("connect" or
    // "upgrade"): a device a run never started keeps what it had.
    QHash<QString, LastRecord> byDevice;
    // Lines that are not a record (torn by a power cut, another writer's, edited by hand):
    // counted, so the caller can say so. One that names a device ends that device's history
    // unread; one that names none may be any device's, so it does the same for every device
    // recorded before it.
    int unreadableLines = 0;
    bool opened = false; // false: the file could not be opened (a first run has none)
};

LastRecords ReadLastRecords(const QString& path, const RecordReader& reader = {});

// Whether `last` lets a rerun with the file of `sha256` leave the device alone: this station
// wrote it, it is a finished upgrade (or found the image already there), and of this very file.
bool RecordSaysUpgraded(const LastRecord& last, const QByteArray& sha256);

// A device as its records name it: the link, the port or ADDRESS:PORT, and the ID.
QString RecordDeviceKey(LinkKind kind, const LinkSettings& settings, int deviceId);

// The "address" a record gives for a link: the port name, or ADDRESS:PORT.
QString RecordAddress(LinkKind kind, const LinkSettings& settings);

} // namespace uprovia
