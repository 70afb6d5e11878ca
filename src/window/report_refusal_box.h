#pragma once

#include <QString>

#include <memory>

class QMessageBox;

// The box that says why the station does not start without its report: started from a desktop,
// the operator sees no terminal, so the reason must not go to stderr only. In the language the
// station last stored; the path and the system's reason as they are.
std::unique_ptr<QMessageBox> ReportRefusalBox(const QString& path, const QString& problem,
                                              int languageIndex);
