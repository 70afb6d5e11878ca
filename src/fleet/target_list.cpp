#include "fleet/target_list.h"

#include "fleet/fleet_target.h"
#include "link/line_settings.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <utility>

namespace uprovia {
namespace {

// What is wrong with one line's words, or empty; fills `target`, and `ids` with the IDs of an
// id= list (empty without id=).
QString ReadWords(const QStringList& words, TargetSpec& target, std::vector<int>& ids) {
    QSet<QString> keys;
    for (const QString& word : words) {
        const qsizetype equals = word.indexOf(u'=');
        const QString key = equals < 0 ? word : word.left(equals);
        const QString value = equals < 0 ? QString() : word.mid(equals + 1);
        if (key != u"port" && key != u"tcp" && key != u"id" && key != u"line") {
            return QStringLiteral("unknown key \"%1\" (port, tcp, id and line are known)").arg(key);
        }
        if (keys.contains(key)) {
            return QStringLiteral("\"%1\" is given twice").arg(key);
        }
        keys.insert(key);
        if (value.isEmpty()) {
            return QStringLiteral("\"%1\" needs a value: %1=...").arg(key);
        }
        if (key == u"port") {
            target.port = value;
        } else if (key == u"tcp") {
            target.tcp = value;
        } else if (key == u"id") {
            // The grammar the --id option and the window's ID field take: 3, or 3,4,10-20.
            QString why;
            const std::optional<std::vector<int>> listed = ParseIdList(value, &why);
            if (!listed) {
                return QStringLiteral("ID \"%1\" is not a number from 0 to 9999 or a list such as "
                                      "1,4,10-20: %2")
                    .arg(value, why);
            }
            ids = *listed;
        } else {
            if (!ParseLineSettings(value.toLatin1())) {
                return QStringLiteral("\"%1\" is not a line-settings text such as 19200,e,8,1")
                    .arg(value);
            }
            target.line = value;
        }
    }
    if (target.port.isEmpty() == target.tcp.isEmpty()) {
        return QStringLiteral("give exactly one link: port=NAME or tcp=HOST[:PORT]");
    }
    return {};
}

} // namespace

TargetListRead ReadTargetList(const QString& text, const QString& fileName) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    TargetListRead read;
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) {
        lines.removeLast(); // the end of the last line, not a line of its own
    }
    QStringList comments; // the comment and blank lines since the last target
    for (qsizetype index = 0; index < lines.size(); ++index) {
        QString line = lines[index];
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        const QString written = line;
        const qsizetype hash = line.indexOf(u'#');
        if (hash >= 0) {
            line.truncate(hash);
        }
        const QStringList words = line.split(blanks, Qt::SkipEmptyParts);
        if (words.isEmpty()) {
            comments << written;
            continue;
        }
        TargetSpec target;
        target.lineNumber = static_cast<int>(index + 1);
        target.linesBefore = std::exchange(comments, {});
        if (hash >= 0) {
            qsizetype end = hash;
            while (end > 0 && written[end - 1].isSpace()) {
                --end;
            }
            target.comment = written.mid(end);
        }
        std::vector<int> ids;
        const QString problem = ReadWords(words, target, ids);
        if (!problem.isEmpty()) {
            read.problems.append(
                QStringLiteral("%1:%2: %3").arg(fileName).arg(target.lineNumber).arg(problem));
            continue;
        }
        if (ids.empty()) {
            read.targets.push_back(std::move(target));
        }
        for (const int id : ids) {
            target.id = id;
            read.targets.push_back(target);
            target.linesBefore.clear(); // the line's comments go with its first target only
            target.comment.clear();
        }
    }
    read.linesAfter = comments;
    if (!read.problems.isEmpty()) {
        read.problem = read.problems.front();
        read.targets.clear();
    }
    return read;
}

} // namespace uprovia
