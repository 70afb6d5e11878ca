#include "report/last_records.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace uprovia {
namespace {

QString KeyOf(const QString& link, const QString& address, int deviceId) {
    return link + u' ' + address + u' ' + QString::number(deviceId);
}

} // namespace

QString RecordAddress(LinkKind kind, const LinkSettings& settings) {
    return kind == LinkKind::Serial ? settings.ComPortName
                                    : settings.NetIP + u':' + settings.NetPort;
}

QString RecordDeviceKey(LinkKind kind, const LinkSettings& settings, int deviceId) {
    return KeyOf(kind == LinkKind::Serial ? QStringLiteral("serial") : QStringLiteral("tcp"),
                 RecordAddress(kind, settings), deviceId);
}

LastRecords ReadLastRecords(const QString& path) {
    LastRecords records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return records;
    }
    records.opened = true;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        const QString step = record.value(QStringLiteral("step")).toString();
        const QString link = record.value(QStringLiteral("link")).toString();
        const QString address = record.value(QStringLiteral("address")).toString();
        const QJsonValue id = record.value(QStringLiteral("id"));
        if (step.isEmpty() || link.isEmpty() || address.isEmpty() || !id.isDouble()) {
            ++records.unreadableLines;
            continue;
        }
        if (step == QStringLiteral("none")) {
            continue; // the device was not touched: its last step stands
        }
        records.byDevice.insert(
            KeyOf(link, address, id.toInt()),
            {.text = record.value(QStringLiteral("text")).toString(),
             .sha256 = record.value(QStringLiteral("file_sha256")).toString().toLatin1()});
    }
    return records;
}

} // namespace uprovia
