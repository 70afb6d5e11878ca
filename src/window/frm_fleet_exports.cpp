// The several-devices window's results written out: the devices' rows as CSV or JSON Lines, as
// the operator sees them, and the devices not upgraded as a targets list to run again
// (uprovia-cli --targets, or this window's import), as --failed-out writes it.
#include "window/frm_fleet.h"

#include "device_run/device_state.h"
#include "fleet/failed_list.h"
#include "station/device_outcome.h"
#include "station/text_table.h"
#include "window/fleet_cells.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLabel>
#include <QSaveFile>
#include <QTableWidget>

#include <algorithm>
#include <numeric>

using uprovia::DeviceRun;
using namespace fleet_cells;

namespace {

// A CSV field: quoted when it holds a comma, a quote or a line end, quotes doubled.
QString CsvField(QString text) {
    // A field is quoted only when it holds a comma, a quote, a CR or an LF; inner quotes are
    // doubled, so a"b becomes "a""b".
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n') ||
        text.contains(u'\r')) {
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + text + u'"';
    }
    return text;
}

// The names of the exported fields, in their order: a row's number, the table's columns, what
// the station knows of the device as it let go, and the facts of the run it was in.
const char* const kFieldNames[] = {"row",     "target",       "id",      "name",       "model",
                                   "state",   "result",       "retries", "seconds",    "detail",
                                   "outcome", "device_state", "exit",    "start",      "end",
                                   "label",   "run_id",       "file",    "file_sha256"};

// An empty text becomes JSON null, which JSON Lines writes as null and CsvText turns into an empty
// cell.
QJsonValue TextOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// A default-constructed time, as DeviceFields leaves for a device that never ran, is not valid and
// gives null.
QJsonValue Utc(const QDateTime& time) {
    return time.isValid() ? QJsonValue(time.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue();
}

// A field as a CSV cell: numbers as written, an object as its values joined by '/', null empty.
QString CsvText(const QJsonValue& value) {
    // Whole numbers drop their fraction and others keep one decimal: 12.0 gives "12", 12.345 gives
    // "12.3".
    if (value.isDouble()) {
        const double number = value.toDouble();
        return number == static_cast<double>(static_cast<qint64>(number))
                   ? QString::number(static_cast<qint64>(number))
                   : QString::number(number, 'f', 1);
    }
    // The retries object always comes out in erase/program/verify order, whatever its key order;
    // {1,0,2} gives "1/0/2".
    if (value.isObject()) {
        QStringList parts;
        const QJsonObject object = value.toObject();
        for (const char* key : {"erase", "program", "verify"}) {
            parts << QString::number(object.value(QLatin1StringView(key)).toInt());
        }
        return parts.join(u'/');
    }
    // Strings pass unchanged; a null value gives an empty string.
    return value.toString();
}

} // namespace

// Builds one device's fields from the device list, its run and the table's cells. Taking the texts
// from the displayed row makes the export match what the operator sees.
QJsonObject TfrmFleet::DeviceFields(std::size_t index) const {
    const int row = RowOf(index);
    const DeviceRun& run = runs_[index];
    const auto cell = [&](int column) { return tblDevices->item(row, column)->text(); };
    QJsonObject fields;
    fields.insert(QStringLiteral("row"), static_cast<int>(index) + 1);
    fields.insert(QStringLiteral("target"), cell(kDeviceTarget));
    fields.insert(QStringLiteral("id"), devices_[index].deviceId);
    fields.insert(QStringLiteral("name"), TextOrNull(devices_[index].name));
    fields.insert(QStringLiteral("model"), TextOrNull(cell(kDeviceModel)));
    fields.insert(QStringLiteral("state"), cell(kDeviceState));
    fields.insert(QStringLiteral("result"), TextOrNull(cell(kDeviceResult)));
    fields.insert(QStringLiteral("retries"),
                  run.upgrade ? QJsonValue(QJsonObject{
                                    {QStringLiteral("erase"), run.upgrade->eraseRetries},
                                    {QStringLiteral("program"), run.upgrade->programRetries},
                                    {QStringLiteral("verify"), run.upgrade->verifyRetries}})
                              : QJsonValue());
    // Both times stay invalid unless the device ran, which makes start and end null.
    QDateTime start;
    QDateTime end;
    if (run.ran) {
        start = run.connect.times.startedUtc;
        // The end is the upgrade's end when an upgrade ran, otherwise the connect's end.
        end = run.upgrade ? run.upgrade->times.endedUtc : run.connect.times.endedUtc;
    }
    // The seconds come from milliseconds, so 12345 ms is 12.345 here, and CsvText writes "12.3".
    fields.insert(QStringLiteral("seconds"),
                  run.ran ? QJsonValue(static_cast<double>(start.msecsTo(end)) / 1000.0)
                          : QJsonValue());
    fields.insert(QStringLiteral("detail"), TextOrNull(cell(kDeviceDetail)));
    // Outcome, device state and exit are given only once ended_ marks the device ended; until then
    // they are null.
    fields.insert(QStringLiteral("outcome"),
                  ended_[index]
                      ? QJsonValue(QString::fromLatin1(uprovia::OutcomeKey(run.outcome())))
                      : QJsonValue());
    fields.insert(QStringLiteral("device_state"),
                  ended_[index] ? QJsonValue(QString::fromLatin1(
                                      uprovia::DeviceStateKey(uprovia::DeviceStateOf(run))))
                                : QJsonValue());
    const std::optional<uprovia::ExitCode> exit = ended_[index] ? run.exit() : std::nullopt;
    fields.insert(QStringLiteral("exit"),
                  exit ? QJsonValue(static_cast<int>(*exit)) : QJsonValue());
    fields.insert(QStringLiteral("start"), Utc(start));
    fields.insert(QStringLiteral("end"), Utc(end));
    // runFacts_ may hold fewer entries than the devices. A device past its end gets empty facts,
    // and so four nulls.
    const RunFacts facts = index < runFacts_.size() ? runFacts_[index] : RunFacts{};
    fields.insert(QStringLiteral("label"), TextOrNull(facts.label));
    fields.insert(QStringLiteral("run_id"), TextOrNull(facts.runId));
    fields.insert(QStringLiteral("file"), TextOrNull(facts.file));
    fields.insert(QStringLiteral("file_sha256"), TextOrNull(facts.sha256));
    return fields;
}

QByteArray TfrmFleet::ResultsText(ResultsFormat format) const {
    // A list to run again starts with the devices whose old firmware is gone: they are out of
    // service until upgraded. The other formats keep the list's order.
    std::vector<std::size_t> order(devices_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // stable_partition moves the erased devices first and keeps the order inside each group. With
    // device 2 alone erased, the order 0,1,2,3 becomes 2,0,1,3.
    if (format == ResultsFormat::FailedTargets) {
        std::stable_partition(order.begin(), order.end(), [this](std::size_t index) {
            return uprovia::DeviceStateOf(runs_[index]) == uprovia::DeviceState::InLoaderErased;
        });
        std::vector<uprovia::FailedTarget> failed;
        for (const std::size_t index : order) {
            // Only devices whose run did not succeed are listed. Each carries its result text,
            // followed by its detail after a space when the detail is not empty.
            if (!runs_[index].succeeded()) {
                const QString result = tblDevices->item(RowOf(index), kDeviceResult)->text();
                const QString detail = DeviceDetail(index);
                failed.push_back({devices_[index], detail.isEmpty()
                                                       ? result
                                                       : result + QStringLiteral(" ") + detail});
            }
        }
        return uprovia::FailedListText(QStringLiteral("uprovia"), failed).toUtf8();
    }
    // CSV and JSON Lines keep the devices in list order, 0 to n-1.
    QString text;
    if (format == ResultsFormat::Csv) {
        QStringList header;
        for (const char* name : kFieldNames) {
            header << QString::fromLatin1(name);
        }
        // The CSV header uses the same kFieldNames order as every row's cells.
        text += header.join(u',') + u'\n';
    }
    for (const std::size_t index : order) {
        const QJsonObject fields = DeviceFields(index);
        if (format == ResultsFormat::JsonLines) {
            // Each device is written as one compact object per line. Key order here is
            // QJsonObject's own, not kFieldNames'.
            text += QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact)) + u'\n';
            continue;
        }
        QStringList quoted;
        for (const char* name : kFieldNames) {
            quoted << CsvField(CsvText(fields.value(QLatin1StringView(name))));
        }
        text += quoted.join(u',') + u'\n';
    }
    return text.toUtf8();
}

bool TfrmFleet::exportResults(const QString& path) {
    // The suffix picks the format without regard to case. Anything but csv or jsonl, including txt
    // or no suffix, writes the targets list.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const ResultsFormat format = suffix == QLatin1String("csv")     ? ResultsFormat::Csv
                                 : suffix == QLatin1String("jsonl") ? ResultsFormat::JsonLines
                                                                    : ResultsFormat::FailedTargets;
    const QByteArray text = ResultsText(format);
    // QSaveFile replaces the file only on commit, so a failed open, a short write or a failed
    // commit leaves any existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        // The error goes to the window's note together with the path, and the caller gets false.
        Note(QStringLiteral("%1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

void TfrmFleet::btnExportResultsClick() {
    // Nothing is exported from an empty list or while a run is going.
    if (devices_.empty() || running()) {
        return;
    }
    // chooseResults_, when set, stands in for the save dialog. A cancelled choice gives an empty
    // path, and then nothing is written.
    const QString path =
        chooseResults_ ? chooseResults_()
                       : QFileDialog::getSaveFileName(
                             this, Caption(uprovia::kRowFleetExportResults), QString(),
                             QStringLiteral("CSV (*.csv);;JSON Lines (*.jsonl);;Targets (*.txt)"));
    if (!path.isEmpty()) {
        // The result is ignored here, since exportResults has already put any failure in the note.
        exportResults(path);
    }
}
