#pragma once

// The record of one device's step: what was asked, what the device said, what was sent and
// how it ended. Built from the step's own result; written by whoever ran the step.
#include "report/file_facts.h"
#include "station/device_outcome.h"
#include "station/exit_codes.h"
#include "station/steps.h"

#include <QByteArray>
#include <QString>

namespace uprovia {

// A text-table row in a language: the front end's texts, which the record quotes.
using RowText = QString (*)(int row, int languageIndex);

// What every record of one program run shares.
struct RecordSource {
    QString program; // "uprovia-cli", "uprovia"
    QString version; // the program's version
    QString host;    // the machine's host name
    // Which station wrote the record: the machine's own ID (its host name where it has none), so
    // a report merged from several sites tells this station's records from another's with the
    // same host name. Empty: written as null.
    QString station = {};
    int languageIndex = 0; // the language the operator was shown the result text in
    // The texts of the rows a step ends on; none: the record's texts are empty.
    RowText rowText = nullptr;
    // The run the records belong to (a UUID, new for every run) and the operator's label for
    // it (a site, a ticket); empty: not given, written as null.
    QString runId = {};
    QString label = {};
};

// This machine's station ID: its machine ID where the system has one, else its host name.
QString ThisStation();

// The host name, the station and the rest of a source for `program`.
RecordSource MakeRecordSource(const QString& program, const QString& version, int languageIndex,
                              RowText rowText);

struct StepRecord {
    const StepInputs* inputs = nullptr;
    const FileFacts* file = nullptr;
    // The connect step, when it ran in this record; the upgrade step, when it ran. A record
    // ends with the last of them.
    const ConnectResult* connect = nullptr;
    const UpgradeResult* upgrade = nullptr;
    // The image the upgrade had (the connect's, or one loaded before); nullptr when none.
    const FirmwareImage* image = nullptr;
    // The device's text as the connect that reached it showed it, for a record whose connect
    // ran in an earlier record (the window's step 3); empty when unknown.
    QByteArray deviceText;
    // For a device of a run that no step was started on (its line stopped before it, a stop,
    // a threshold): connect and upgrade are null.
    const struct NotStarted* notStarted = nullptr;
    // What the station knows of the device as it let go ("in-loader", "released", ...); nullptr:
    // not known to this record, written as null.
    const char* deviceState = nullptr;
    // A device sent back to its old firmware without an upgrade; nullptr: it was not.
    const ReleaseResult* release = nullptr;
    // How the device ended, as the run decided it; none: the outcome of the step the record
    // ends with (the window's steps, recorded one at a time).
    std::optional<DeviceOutcome> outcome = std::nullopt;
    // What the device is on site (a targets file's name=); empty: not named, written as null.
    QString name = {};
};

// A device no step was started on: the record says "Not run" (or "Interrupted" for a stop) with
// the reason, at the time it was decided.
struct NotStarted {
    QString text;
    QString why;
    QDateTime decidedUtc;
    // 0 for a device skipped as already upgraded; none for one that was not run.
    std::optional<ExitCode> exit = std::nullopt;
};

// One JSON object on one line, without the line end. A record of a device no step ran on has
// "step":"none", no row and no exit; its outcome is then the record's `outcome` (not-run when
// none is given).
QByteArray RecordLine(const RecordSource& source, const StepRecord& record);

} // namespace uprovia
