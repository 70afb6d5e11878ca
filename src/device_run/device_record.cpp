/*
 * Turns a DeviceRun into its report record line by filling a RecordLine request. A device on which
 * no step ran gets a not-started block and no step results. One that ran hands over pointers to
 * its connect, upgrade, image and release, with nullptr for each that is empty. The pointers
 * borrow from the run only for the call.
 */
#include "device_run/device_record.h"

#include "device_run/device_state.h"
#include "station/text_table.h"

namespace uprovia {

RecordSource StationRecordSource(const QString& program, const QString& version,
                                 int languageIndex) {
    // Binds the station's text table as the source of every text the record writes.
    return MakeRecordSource(program, version, languageIndex, &TextTable);
}

QString NotStartedText(const DeviceRun& run) {
    // Skipped is tested first, so a skipped device reads "Already upgraded" even when a stop was
    // requested.
    if (run.skipped) {
        return QStringLiteral("Already upgraded");
    }
    return run.stopRequested ? QStringLiteral("Interrupted") : QStringLiteral("Not run");
}

QByteArray DeviceRecordLine(const RecordSource& source, const FileFacts& file,
                            const StepInputs& inputs, const DeviceRun& run, const QString& name) {
    if (!run.ran) {
        // The decision is stamped with the time the line is built, in UTC; only a skipped device
        // gets an exit, Ok.
        const NotStarted notStarted{.text = NotStartedText(run),
                                    .why = run.notRunWhy,
                                    .decidedUtc = QDateTime::currentDateTimeUtc(),
                                    .exit =
                                        run.skipped ? std::optional(ExitCode::Ok) : std::nullopt};
        return RecordLine(source, {.inputs = &inputs,
                                   .file = &file,
                                   .connect = nullptr,
                                   .upgrade = nullptr,
                                   .image = nullptr,
                                   .deviceText = {},
                                   .notStarted = &notStarted,
                                   .deviceState = DeviceStateKey(DeviceStateOf(run)),
                                   .release = nullptr,
                                   .outcome = run.outcome(),
                                   .name = name});
    }
    // The image is the one the connect loaded.
    return RecordLine(source, {.inputs = &inputs,
                               .file = &file,
                               .connect = &run.connect,
                               .upgrade = run.upgrade ? &*run.upgrade : nullptr,
                               .image = run.connect.image ? &*run.connect.image : nullptr,
                               .deviceText = {},
                               .notStarted = nullptr,
                               .deviceState = DeviceStateKey(DeviceStateOf(run)),
                               .release = run.release ? &*run.release : nullptr,
                               .outcome = run.outcome(),
                               .name = name});
}

QByteArray InProgressRecordLine(const RecordSource& source, const FileFacts& file,
                                const StepInputs& inputs, const DeviceRun& soFar,
                                const QString& name) {
    // The state and outcome are fixed rather than taken from soFar, and release is left out: the
    // record is written before the first erase.
    return RecordLine(source, {.inputs = &inputs,
                               .file = &file,
                               .connect = &soFar.connect,
                               .upgrade = soFar.upgrade ? &*soFar.upgrade : nullptr,
                               .image = soFar.connect.image ? &*soFar.connect.image : nullptr,
                               .deviceText = {},
                               .notStarted = nullptr,
                               .deviceState = DeviceStateKey(DeviceState::InLoaderErased),
                               .release = nullptr,
                               .outcome = DeviceOutcome::InProgress,
                               .name = name});
}

} // namespace uprovia
