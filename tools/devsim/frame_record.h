#pragma once

#include <QByteArray>
#include <QList>

namespace uprovia::devsim {

// One frame the device received or sent, as the log shows it.
struct FrameRecord {
    double timeMs = 0;       // since the device was created
    int baud = 0;            // line speed when the frame arrived; 0 on TCP
    bool received = true;    // false for a reply the device sent
    QByteArray frame;        // exchange name: "SohXor", "HtXor", "SohXorEtx", "SohCrc", "Sum"
    QByteArray text;         // command text, or reply body between start byte and check
    QByteArray note;         // why a request went unanswered, or which fault shaped a reply
    qsizetype wireBytes = 0; // bytes the frame took on the line, framing included
    QList<int> devices;      // on a shared line: the IDs of the devices that acted on a request
                             // or sent a reply; empty for a device alone on its line
    QByteArray wire = {};    // those bytes (a reply's noise included), as the log's "hex"
};

} // namespace uprovia::devsim

// Its members move by their bytes, so a growing list of records moves them without copying.
Q_DECLARE_TYPEINFO(uprovia::devsim::FrameRecord, Q_RELOCATABLE_TYPE);

namespace uprovia::devsim {

// One JSON object on one line, for a log that tests read back.
QByteArray ToJsonLine(const FrameRecord& record);

} // namespace uprovia::devsim
