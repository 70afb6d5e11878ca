#include "cli_failed_targets.h"

#include "cli_common.h"

#include <QDateTime>
#include <QSaveFile>

namespace uprovia::cli {

bool WriteFailedTargets(const QString& path, const QList<FailedTarget>& failed, QString* problem) {
    QByteArray text = QStringLiteral("# targets not upgraded by uprovia-cli, %1\n")
                          .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate))
                          .toUtf8();
    if (failed.isEmpty()) {
        text += "# none: every device was upgraded\n";
    }
    for (const FailedTarget& target : failed) {
        // Everything after '#' reads back as a comment; only a line end would break the line.
        QString result = target.result;
        result.replace(u'\n', u' ');
        text += (target.line + QStringLiteral("  # ") + result).toUtf8() + '\n';
    }
    QSaveFile file(path);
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
