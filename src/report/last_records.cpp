#include "report/last_records.h"

#include "station/text_rows.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace uprovia {
namespace {

// The language records quote their texts in.
constexpr int kRecordLanguage = 0;

QString KeyOf(const QString& link, const QString& address, int deviceId) {
    return link + u' ' + address + u' ' + QString::number(deviceId);
}

// The device a line that is not a record names, when its link, address and ID are all whole
// in it; empty when it names none for sure.
QString DeviceNamedIn(const QByteArray& line) {
    static const QRegularExpression link(QStringLiteral(R"re("link":"(serial|tcp)")re"));
    static const QRegularExpression address(QStringLiteral(R"re("address":"([^"\\]*)")re"));
    static const QRegularExpression id(QStringLiteral(R"re("id":([0-9]+)[,}])re"));
    const QString text = QString::fromUtf8(line);
    const QRegularExpressionMatch linkMatch = link.match(text);
    const QRegularExpressionMatch addressMatch = address.match(text);
    const QRegularExpressionMatch idMatch = id.match(text);
    if (!linkMatch.hasMatch() || !addressMatch.hasMatch() || !idMatch.hasMatch()) {
        return {};
    }
    return KeyOf(linkMatch.captured(1), addressMatch.captured(1), idMatch.captured(1).toInt());
}

// The one reader of records written before records carried an outcome: their text, compared
// with the text this station quotes for a finished upgrade. Such a record says nothing else
// this station reads as an outcome.
DeviceOutcome OutcomeOfRecordWithoutOne(const QJsonObject& record, const RecordReader& reader) {
    const QString text = record.value(QStringLiteral("text")).toString();
    return !reader.upgradedText.isEmpty() && text == reader.upgradedText ? DeviceOutcome::Upgraded
                                                                         : DeviceOutcome::NotRun;
}

// Whether this station wrote the record: by the station it names, or, for a record written
// before records named their station, by its host name.
bool ByThisStation(const QJsonObject& record, const RecordReader& reader) {
    const QJsonValue station = record.value(QStringLiteral("station"));
    if (station.isString()) {
        return !reader.station.isEmpty() && station.toString() == reader.station;
    }
    const QString host = record.value(QStringLiteral("host")).toString();
    return !reader.host.isEmpty() && host == reader.host;
}

} // namespace

RecordReader ReaderOf(const RecordSource& source) {
    return {.station = source.station,
            .host = source.host,
            .upgradedText = source.rowText != nullptr
                                ? source.rowText(TextRow::UpgradeOk, kRecordLanguage)
                                : QString()};
}

QString RecordAddress(LinkKind kind, const LinkSettings& settings) {
    return kind == LinkKind::Serial ? settings.ComPortName
                                    : settings.NetIP + u':' + settings.NetPort;
}

QString RecordDeviceKey(LinkKind kind, const LinkSettings& settings, int deviceId) {
    return KeyOf(kind == LinkKind::Serial ? QStringLiteral("serial") : QStringLiteral("tcp"),
                 RecordAddress(kind, settings), deviceId);
}

LastRecords ReadLastRecords(const QString& path, const RecordReader& reader) {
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
            // It may be the last record of a device: no earlier one speaks for it any more.
            if (const QString named = DeviceNamedIn(line); !named.isEmpty()) {
                records.byDevice.insert(named, {});
            } else {
                for (LastRecord& last : records.byDevice) {
                    last = {};
                }
            }
            continue;
        }
        if (step == QStringLiteral("none")) {
            continue; // the device was not touched: its last step stands
        }
        const QJsonValue outcome = record.value(QStringLiteral("outcome"));
        records.byDevice.insert(
            KeyOf(link, address, id.toInt()),
            {.text = record.value(QStringLiteral("text")).toString(),
             .sha256 = record.value(QStringLiteral("file_sha256")).toString().toLatin1(),
             .outcome = outcome.isString() ? OutcomeFromKey(outcome.toString())
                                           : OutcomeOfRecordWithoutOne(record, reader),
             .byThisStation = ByThisStation(record, reader)});
    }
    return records;
}

bool RecordSaysUpgraded(const LastRecord& last, const QByteArray& sha256) {
    // A device found holding the file's image (and sent back to it) is as done as one upgraded.
    const bool done =
        last.outcome == DeviceOutcome::Upgraded || last.outcome == DeviceOutcome::Identical;
    return last.byThisStation && done && !sha256.isEmpty() && last.sha256 == sha256;
}

} // namespace uprovia
