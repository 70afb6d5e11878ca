#pragma once

// Writing a --report record, and saying so when it cannot be written: the step is not held
// back, but the loss is never silent.
#include "report/report_file.h"

#include <QByteArray>
#include <QString>

namespace uprovia::cli {

// Appends the record. When it cannot be written, says so on stderr, naming the file and the
// reason, and with --json as {"event":"report-failed","path":...,"detail":...} (with the target
// first when `target` is not empty); then returns false.
bool AppendRecord(ReportFile& report, const QByteArray& record, bool json,
                  const QString& target = {});

// The report-failed line of --json, or the stderr line of the text mode.
void SayReportFailed(const QString& path, const QString& detail, bool json,
                     const QString& target = {});

} // namespace uprovia::cli
