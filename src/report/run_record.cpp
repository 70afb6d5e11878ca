/*
 * Turns one device step into one report record: a JSON object whose keys keep the order they are
 * added in, built with JsonLine. RecordLine reads the step's StepInputs, ConnectResult,
 * UpgradeResult or NotStarted, and from them chooses the step name, the ending row, the exit code,
 * the texts, the times and the outcome. A step that reached neither connect nor upgrade is written
 * as step "none". ThisStation and MakeRecordSource make the RecordSource that every record of a
 * run shares. ReadLastRecords later reads back the fields "link", "address", "id", "text",
 * "file_sha256", "outcome", "station" and "host".
 */
#include "report/run_record.h"

#include "report/json_line.h"
#include "report/last_records.h"
#include "report/step_ends.h"
#include "station/text_rows.h"

#include <QFileInfo>
#include <QHostInfo>
#include <QJsonValue>
#include <QSysInfo>

#include <algorithm>

namespace uprovia {
namespace {

// ImageBytesNotSent takes the file's size less these bytes as the image; a file no longer than
// this counts as 0 image bytes.
constexpr int kHeaderBytes = 16;
// The record reads the same whatever the operator's language: its text is the first language's.
constexpr int kEnglishRecord = 0;

// An invalid time becomes JSON null instead of an empty string; a valid one is written in UTC with
// milliseconds.
QJsonValue Utc(const QDateTime& time) {
    return time.isValid() ? QJsonValue(time.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue();
}

// A negative duration means the phase was not measured, so it is written as null rather than as a
// number.
QJsonValue Milliseconds(std::int64_t ms) {
    return ms < 0 ? QJsonValue() : QJsonValue(static_cast<qint64>(ms));
}

// Empty text is written as null, so the record never holds "" for a missing value.
QJsonValue TextOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// Image bytes of the file that no block holds: a kind that takes whole blocks only leaves a
// partial last block out, and no kind takes more than its largest image.
QJsonValue ImageBytesNotSent(const FileFacts& file, const FirmwareImage* image) {
    // No known image kind or an unknown file size gives null, not 0.
    if (image == nullptr || file.size < 0) {
        return {};
    }
    // The subtraction is clamped at 0 because a file shorter than its header has no image bytes.
    const qint64 imageBytes = std::max<qint64>(0, file.size - kHeaderBytes);
    // Widening BlockCount first makes the product 64-bit. For example, a 1040-byte file gives 1024
    // image bytes; 3 blocks of 256 hold 768, so 256 bytes are not sent. If the blocks hold more
    // than the image, the result is 0.
    const qint64 held = static_cast<qint64>(image->BlockCount) * image->BlockSize;
    return std::max<qint64>(0, imageBytes - held);
}

// Whether the device answered a run command, the upgrade's or a release's; null when none was
// sent.
QJsonValue RunAnswered(const UpgradeResult* upgrade, const ReleaseResult* release) {
    // The upgrade's own run answer takes precedence; a release's answer is used only when the
    // upgrade sent no run command.
    if (upgrade != nullptr && upgrade->runAnswered) {
        return *upgrade->runAnswered;
    }
    if (release != nullptr && release->answered) {
        return *release->answered;
    }
    return {};
}

// An exit is written only when the NotStarted step decided one; otherwise the field is null.
QJsonValue NotRunExit(const NotStarted& notStarted) {
    return notStarted.exit ? QJsonValue(static_cast<int>(*notStarted.exit)) : QJsonValue();
}

// An outcome set on the record, such as InProgress, wins. Otherwise the upgrade's end decides,
// then the connect's, and with neither the outcome is NotRun.
DeviceOutcome RecordOutcome(const StepRecord& record) {
    if (record.outcome) {
        return *record.outcome;
    }
    if (record.upgrade != nullptr) {
        return EndOutcome(record.upgrade->outcome);
    }
    return record.connect != nullptr ? EndOutcome(*record.connect) : DeviceOutcome::NotRun;
}

} // namespace

// Falls back to the host name when the system gives no machine ID. ByThisStation compares its
// result with RecordReader::station.
QString ThisStation() {
    const QByteArray machine = QSysInfo::machineUniqueId();
    return machine.isEmpty() ? QHostInfo::localHostName() : QString::fromLatin1(machine);
}

// Looks up the host name and the station once, so every record of the run names the same ones.
RecordSource MakeRecordSource(const QString& program, const QString& version, int languageIndex,
                              RowText rowText) {
    return {.program = program,
            .version = version,
            .host = QHostInfo::localHostName(),
            .station = ThisStation(),
            .languageIndex = languageIndex,
            .rowText = rowText};
}

QByteArray RecordLine(const RecordSource& source, const StepRecord& record) {
    const StepInputs& inputs = *record.inputs;
    const ConnectResult* connect = record.connect;
    const UpgradeResult* upgrade = record.upgrade;
    const bool serial = inputs.kind == LinkKind::Serial;
    // A step counts as not run only when it has neither a connect nor an upgrade result and does
    // have a NotStarted record.
    const bool notRun = connect == nullptr && upgrade == nullptr && record.notStarted != nullptr;

    // A device being written has not ended: its record says where it is, and no exit.
    const bool inProgress = record.outcome == DeviceOutcome::InProgress;
    // -1: the step was interrupted and ended on no row.
    const int row = inProgress ? TextRow::Programming
                               : (upgrade != nullptr   ? EndRow(upgrade->outcome)
                                  : connect != nullptr ? EndRow(*connect)
                                                       : std::nullopt)
                                     .value_or(-1);
    // ConnectError serves only as a default here: for a not-run step the record's "exit" comes
    // from NotRunExit instead.
    const ExitCode exit = upgrade != nullptr   ? EndExit(upgrade->outcome)
                          : connect != nullptr ? EndExit(*connect)
                                               : ExitCode::ConnectError;
    // The text shown sits beside the record's own.
    const auto rowText = [&](int language) {
        // A step that was not run quotes its NotStarted text in every language, since there is no
        // row to translate.
        if (notRun) {
            return record.notStarted != nullptr ? record.notStarted->text : QString();
        }
        // "Interrupted" is the same in every language, because there is no row to look the text up
        // in.
        if (row < 0) {
            return QStringLiteral("Interrupted");
        }
        // Without a rowText function the text is empty, so ReaderOf's upgradedText is also empty
        // and older records read as not upgraded.
        return source.rowText != nullptr ? source.rowText(row, language) : QString();
    };
    const QString text = rowText(kEnglishRecord);
    const QString textShown = rowText(source.languageIndex);
    // The device text from the connect answer is preferred; the record's own is used when connect
    // is missing or its text is empty.
    const QByteArray deviceText = connect != nullptr && !connect->deviceText.isEmpty()
                                      ? connect->deviceText
                                      : record.deviceText;
    // A device still being written has no detail yet, so the field is written as null.
    const QString detail = inProgress                     ? QString()
                           : upgrade != nullptr           ? upgrade->detail
                           : connect != nullptr           ? connect->detail
                           : record.notStarted != nullptr ? record.notStarted->why
                                                          : QString();
    // A not-run step starts and ends at the moment it was decided. Otherwise the step starts at
    // connect when there is one and ends at the upgrade's end when there is one, so a connect
    // followed by an upgrade spans both.
    const StepTimes times =
        notRun
            ? StepTimes{record.notStarted->decidedUtc, record.notStarted->decidedUtc}
            : StepTimes{connect != nullptr ? connect->times.startedUtc : upgrade->times.startedUtc,
                        upgrade != nullptr ? upgrade->times.endedUtc : connect->times.endedUtc};

    // All three counts are written as 0 without an upgrade, so every record carries the same retry
    // keys.
    JsonLine retries;
    retries.add(QLatin1StringView("erase"), upgrade != nullptr ? upgrade->eraseRetries : 0)
        .add(QLatin1StringView("program"), upgrade != nullptr ? upgrade->programRetries : 0)
        .add(QLatin1StringView("verify"), upgrade != nullptr ? upgrade->verifyRetries : 0);
    // Each phase is null when its step part did not run or its duration is negative.
    JsonLine phases;
    phases
        .add(QLatin1StringView("connect"),
             connect != nullptr ? Milliseconds(connect->durationMs) : QJsonValue())
        .add(QLatin1StringView("program"),
             upgrade != nullptr ? Milliseconds(upgrade->programMs) : QJsonValue())
        .add(QLatin1StringView("verify"),
             upgrade != nullptr ? Milliseconds(upgrade->verifyMs) : QJsonValue())
        .add(QLatin1StringView("execute"),
             upgrade != nullptr ? Milliseconds(upgrade->executeMs) : QJsonValue());

    // Records of step "none" are skipped by ReadLastRecords, so a device's last real record stays
    // in force. An empty station is written as null, which makes the reader fall back to "host".
    JsonLine line;
    line.add(QLatin1StringView("step"), upgrade != nullptr   ? StepName(*upgrade)
                                        : connect != nullptr ? QStringLiteral("connect")
                                                             : QStringLiteral("none"))
        .add(QLatin1StringView("start"), Utc(times.startedUtc))
        .add(QLatin1StringView("end"), Utc(times.endedUtc))
        .add(QLatin1StringView("host"), source.host)
        .add(QLatin1StringView("program"), source.program)
        .add(QLatin1StringView("version"), source.version)
        .add(QLatin1StringView("link"), serial ? QStringLiteral("serial") : QStringLiteral("tcp"))
        .add(QLatin1StringView("address"), RecordAddress(inputs.kind, inputs.settings))
        .add(QLatin1StringView("line"),
             serial ? QJsonValue(inputs.settings.ComBaudRate) : QJsonValue())
        .add(QLatin1StringView("loader_line"),
             connect != nullptr ? TextOrNull(connect->loaderLine) : QJsonValue())
        .add(QLatin1StringView("upgrade_line"),
             upgrade != nullptr ? TextOrNull(upgrade->line) : QJsonValue())
        .add(QLatin1StringView("id"), inputs.deviceId)
        .add(QLatin1StringView("kind"), inputs.deviceTypeCode)
        .add(QLatin1StringView("model"),
             deviceText.isEmpty() ? QJsonValue() : QJsonValue(QString::fromLatin1(deviceText)))
        .add(QLatin1StringView("model_compared"),
             connect != nullptr ? QJsonValue(connect->modelCompared) : QJsonValue())
        .add(QLatin1StringView("file"), QFileInfo(record.file->path).absoluteFilePath())
        .add(QLatin1StringView("file_size"), record.file->size)
        .add(QLatin1StringView("file_sha256"), QString::fromLatin1(record.file->sha256))
        .add(QLatin1StringView("header"), QString::fromLatin1(record.file->header))
        .add(QLatin1StringView("blocks"),
             record.image != nullptr ? QJsonValue(record.image->BlockCount) : QJsonValue())
        .add(QLatin1StringView("blocks_sent"),
             upgrade != nullptr ? QJsonValue(upgrade->blocksSent) : QJsonValue())
        .add(QLatin1StringView("image_bytes_not_sent"),
             ImageBytesNotSent(*record.file, record.image))
        .add(QLatin1StringView("blocks_not_read_back"),
             upgrade != nullptr ? QJsonValue(upgrade->blocksNotReadBack) : QJsonValue())
        .add(QLatin1StringView("differs_at_block"),
             upgrade != nullptr && upgrade->firstDifferingBlock
                 ? QJsonValue(*upgrade->firstDifferingBlock)
                 : QJsonValue())
        .add(QLatin1StringView("retries"), retries)
        .add(QLatin1StringView("row"), row >= 0 ? QJsonValue(row) : QJsonValue())
        .add(QLatin1StringView("text"), text)
        .add(QLatin1StringView("text_shown"), textShown)
        .add(QLatin1StringView("exit"), notRun       ? NotRunExit(*record.notStarted)
                                        : inProgress ? QJsonValue()
                                                     : QJsonValue(static_cast<int>(exit)))
        .add(QLatin1StringView("detail"), TextOrNull(detail))
        .add(QLatin1StringView("phase_ms"), phases)
        .add(QLatin1StringView("run_answered"), RunAnswered(upgrade, record.release))
        .add(QLatin1StringView("device_state"),
             record.deviceState != nullptr ? QJsonValue(QLatin1StringView(record.deviceState))
                                           : QJsonValue())
        .add(QLatin1StringView("run_id"), TextOrNull(source.runId))
        .add(QLatin1StringView("label"), TextOrNull(source.label))
        .add(QLatin1StringView("outcome"), QString::fromLatin1(OutcomeKey(RecordOutcome(record))))
        .add(QLatin1StringView("station"), TextOrNull(source.station))
        .add(QLatin1StringView("name"), TextOrNull(record.name));
    return line.text();
}

} // namespace uprovia
