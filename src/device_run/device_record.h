#pragma once

// The record of one device's run, as the report file holds it.
#include "device_run/device_run.h"
#include "report/file_facts.h"
#include "report/run_record.h"

#include <QByteArray>

namespace uprovia {

// A record source whose texts come from the station's text table.
RecordSource StationRecordSource(const QString& program, const QString& version, int languageIndex);

// What a device no step was started on ended as: "Already upgraded", "Interrupted" or "Not run".
QString NotStartedText(const DeviceRun& run);

// The record line of `run`, a device whose steps took `inputs` (DeviceInputs), of the file
// `file`; ends with the upgrade when it ran, else with the connect. A device of a run that was
// never started is recorded too ("Not run", or "Interrupted" for a stop, with the reason), so
// an auditor finds every device of the list. `name`: what the device is on site, or empty.
QByteArray DeviceRecordLine(const RecordSource& source, const FileFacts& file,
                            const StepInputs& inputs, const DeviceRun& run,
                            const QString& name = {});

// The record of a device about to be erased (`soFar`, as DeviceSeams::beforeErasing hands it
// over): outcome "in-progress", device_state "in-loader-erased", its row "Programming ...", no
// exit. Written before the first erase, it stays the device's last record if the run dies.
QByteArray InProgressRecordLine(const RecordSource& source, const FileFacts& file,
                                const StepInputs& inputs, const DeviceRun& soFar,
                                const QString& name = {});

} // namespace uprovia
