/*
 * Turns one frame record into a compact JSON object followed by a newline, so a log is JSON Lines.
 * Byte fields go through Latin-1, so each byte becomes one character, and note and devices appear
 * only when they are non-empty.
 */
#include "frame_record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace uprovia::devsim {

QByteArray ToJsonLine(const FrameRecord& record) {
    QJsonObject object;
    object.insert(QStringLiteral("time_ms"), record.timeMs);
    object.insert(QStringLiteral("baud"), record.baud);
    object.insert(QStringLiteral("dir"),
                  record.received ? QStringLiteral("in") : QStringLiteral("out"));
    object.insert(QStringLiteral("frame"), QString::fromLatin1(record.frame));
    object.insert(QStringLiteral("text"), QString::fromLatin1(record.text));
    if (!record.note.isEmpty()) {
        object.insert(QStringLiteral("note"), QString::fromLatin1(record.note));
    }
    if (!record.devices.isEmpty()) {
        QJsonArray devices;
        for (const int id : record.devices) {
            // IDs are zero-padded to four digits, so 7 becomes "0007", as in the image-out file
            // names.
            devices.append(QString::number(id).rightJustified(4, QLatin1Char('0')));
        }
        object.insert(QStringLiteral("devices"), devices);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace uprovia::devsim
