#include "fleet/failed_list.h"

#include <QDateTime>
#include <QStringList>

namespace uprovia {
namespace {

const QLatin1StringView kHeading("# targets not upgraded by ");
const QLatin1StringView kNone("# none: every device was upgraded");
const QLatin1StringView kResult("# result: ");

// A line this list writes itself, as opposed to one the operator wrote.
bool WrittenHere(const QString& line) {
    return line.startsWith(kHeading) || line.startsWith(kNone) || line.startsWith(kResult);
}

// Everything after '#' reads back as a comment; only a line end would break the line.
QString OneLine(QString text) {
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

} // namespace

QString FailedListText(const QString& program, const std::vector<FailedTarget>& failed) {
    QString text = kHeading + program + QStringLiteral(", ") +
                   QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + u'\n';
    if (failed.empty()) {
        text += kNone + u'\n';
    }
    for (const FailedTarget& entry : failed) {
        for (const QString& before : entry.target.linesBefore) {
            if (!WrittenHere(before)) {
                text += before + u'\n';
            }
        }
        text += kResult + OneLine(entry.result) + u'\n';
        text += TargetLine(entry.target) + OneLine(entry.target.comment) + u'\n';
    }
    return text;
}

} // namespace uprovia
