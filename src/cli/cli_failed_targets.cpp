/*
 * Writes the list of targets that were not upgraded to the --failed-out file through QSaveFile, so
 * the existing file is replaced only when commit succeeds.
 */
#include "cli_failed_targets.h"

#include "cli_common.h"

#include <QSaveFile>

namespace uprovia::cli {

bool WriteFailedTargets(const QString& path, const std::vector<FailedTarget>& failed,
                        QString* problem) {
    const QByteArray text = FailedListText(QStringLiteral("uprovia-cli"), failed).toUtf8();
    QSaveFile file(path);
    // An open failure, a short write or a failed commit each end in false, with the reason taken
    // from the file's errorString.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        if (problem != nullptr) {
            *problem = file.errorString();
        } else {
            PrintError(QStringLiteral("cannot write the failed-targets file \"%1\": %2")
                           .arg(path, file.errorString()));
        }
        return false;
    }
    return true;
}

} // namespace uprovia::cli
