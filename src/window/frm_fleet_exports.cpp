// The several-devices window's results written out: the devices' rows as CSV or JSON Lines, as
// the operator sees them, and the devices not upgraded as a targets list to run again
// (uprovia-cli --targets, or this window's import), as --failed-out writes it.
#include "window/frm_fleet.h"

#include "device_run/device_state.h"
#include "station/text_table.h"
#include "window/fleet_cells.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSaveFile>
#include <QTableWidget>

#include <algorithm>
#include <numeric>

using namespace fleet_cells;

namespace {

// A CSV field: quoted when it holds a comma, a quote or a line end, quotes doubled.
QString CsvField(QString text) {
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n') ||
        text.contains(u'\r')) {
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + text + u'"';
    }
    return text;
}

// The names of the exported fields, in their order: a row's number, then the table's columns,
// then the failure's detail.
const char* const kFieldNames[] = {"row",    "target",  "id",      "model",  "state",
                                   "result", "retries", "seconds", "detail", "device_state"};

} // namespace

QStringList TfrmFleet::DeviceFields(std::size_t index) const {
    QStringList fields{QString::number(index + 1)};
    for (const int column : {kDeviceTarget, kDeviceId, kDeviceModel, kDeviceState, kDeviceResult,
                             kDeviceRetries, kDeviceSeconds, kDeviceDetail}) {
        fields << tblDevices->item(RowOf(index), column)->text();
    }
    // What the station knows of the device as it let go, as the records spell it.
    fields << (ended_[index] ? QString::fromLatin1(
                                   uprovia::DeviceStateKey(uprovia::DeviceStateOf(runs_[index])))
                             : QString());
    return fields;
}

QByteArray TfrmFleet::ResultsText(ResultsFormat format) const {
    QString text;
    if (format == ResultsFormat::Csv) {
        QStringList header;
        for (const char* name : kFieldNames) {
            header << QString::fromLatin1(name);
        }
        text += header.join(u',') + u'\n';
    } else if (format == ResultsFormat::FailedTargets) {
        text += QStringLiteral("# targets not upgraded by uprovia, %1\n")
                    .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    }
    // A list to run again starts with the devices whose old firmware is gone: they are out of
    // service until upgraded. The other formats keep the list's order.
    std::vector<std::size_t> order(devices_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (format == ResultsFormat::FailedTargets) {
        std::stable_partition(order.begin(), order.end(), [this](std::size_t index) {
            return uprovia::DeviceStateOf(runs_[index]) == uprovia::DeviceState::InLoaderErased;
        });
    }
    for (const std::size_t index : order) {
        const QStringList fields = DeviceFields(index);
        switch (format) {
        case ResultsFormat::Csv: {
            QStringList quoted;
            for (const QString& field : fields) {
                quoted << CsvField(field);
            }
            text += quoted.join(u',') + u'\n';
            break;
        }
        case ResultsFormat::JsonLines: {
            QJsonObject object;
            for (qsizetype field = 0; field < fields.size(); ++field) {
                object.insert(QString::fromLatin1(kFieldNames[field]), fields[field]);
            }
            object.insert(QStringLiteral("row"), static_cast<int>(index) + 1);
            object.insert(QStringLiteral("id"), devices_[index].deviceId);
            if (const std::optional<uprovia::ExitCode> exit = runs_[index].exit()) {
                object.insert(QStringLiteral("exit"), static_cast<int>(*exit));
            }
            text += QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + u'\n';
            break;
        }
        case ResultsFormat::FailedTargets:
            if (!runs_[index].succeeded()) {
                // Everything after '#' reads back as a comment; only a line end would break it.
                QString result = fields[5];
                result.replace(u'\n', u' ');
                text +=
                    uprovia::TargetLine(devices_[index]) + QStringLiteral("  # ") + result + u'\n';
            }
            break;
        }
    }
    return text.toUtf8();
}

bool TfrmFleet::exportResults(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    const ResultsFormat format = suffix == QLatin1String("csv")     ? ResultsFormat::Csv
                                 : suffix == QLatin1String("jsonl") ? ResultsFormat::JsonLines
                                                                    : ResultsFormat::FailedTargets;
    const QByteArray text = ResultsText(format);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        Note(QStringLiteral("%1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

void TfrmFleet::btnExportResultsClick() {
    if (devices_.empty() || running()) {
        return;
    }
    const QString path =
        chooseResults_ ? chooseResults_()
                       : QFileDialog::getSaveFileName(
                             this, Caption(uprovia::kRowFleetExportResults), QString(),
                             QStringLiteral("CSV (*.csv);;JSON Lines (*.jsonl);;Targets (*.txt)"));
    if (!path.isEmpty()) {
        exportResults(path);
    }
}
