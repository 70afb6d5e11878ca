/*
 * Reads a targets file's text into TargetSpecs. ReadTargetList cuts the text into lines, SplitLine
 * separates each line's key=value words, name and comment, and ReadWords checks the words and
 * fills the target. Comment and blank lines go with the next target, or into linesAfter when none
 * follows. One problem anywhere leaves no targets, only the problems.
 */
#include "fleet/target_list.h"

#include "fleet/fleet_target.h"
#include "link/line_settings.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <utility>

namespace uprovia {
namespace {

// A written line cut into its parts: the key=value words, the name, and where its comment
// starts (-1: none). A '#' inside a quoted name is the name's, not a comment.
struct LineParts {
    QString words;
    std::optional<QString> name;
    qsizetype commentAt = -1;
    QString problem;
};

LineParts SplitLine(const QString& line) {
    // name= counts only at the line's start or after a blank, so a key such as xname= is not taken
    // for it.
    static const QRegularExpression nameKey(QStringLiteral("(^|\\s)name="));
    LineParts parts;
    const qsizetype hash = line.indexOf(u'#');
    const QRegularExpressionMatch found = nameKey.match(line);
    // capturedEnd minus the five characters of "name=" is where the key begins: in "port=COM3
    // name=Pump" the match ends at 15, so key is 10.
    const qsizetype key = found.hasMatch() ? found.capturedEnd() - 5 : -1;
    // A '#' before name= makes the key part of the comment, so the line splits at the '#' alone.
    if (key < 0 || (hash >= 0 && hash < key)) {
        parts.words = hash < 0 ? line : line.left(hash);
        parts.commentAt = hash;
        return parts;
    }
    parts.words = line.left(key);
    const qsizetype value = key + 5;
    if (value < line.size() && line[value] == u'"') {
        const qsizetype close = line.indexOf(u'"', value + 1);
        if (close < 0) {
            parts.problem = QStringLiteral("the name's quote does not close: name=\"...\"");
            return parts;
        }
        // A quoted name may hold blanks and '#'. The text after the closing quote goes on as
        // words, and its comment position is counted from the start of the line.
        parts.name = line.mid(value + 1, close - value - 1).trimmed();
        const QString rest = line.mid(close + 1);
        if (!rest.isEmpty() && !rest.front().isSpace() && rest.front() != u'#') {
            parts.problem = QStringLiteral("the quoted name is followed by \"%1\" without a blank")
                                .arg(rest.section(QRegularExpression(QStringLiteral("\\s")), 0, 0));
            return parts;
        }
        const qsizetype restHash = rest.indexOf(u'#');
        parts.words += u' ' + (restHash < 0 ? rest : rest.left(restHash));
        parts.commentAt = restHash < 0 ? -1 : close + 1 + restHash;
        return parts;
    }
    // Unquoted: the rest of the line up to a comment.
    const qsizetype end = line.indexOf(u'#', value);
    // Unquoted, the name runs to the first '#' after it, blanks and any later key=value included,
    // so name= goes last unless quoted.
    parts.name = line.mid(value, end < 0 ? -1 : end - value).trimmed();
    parts.commentAt = end;
    return parts;
}

// What is wrong with one line's words, or empty; fills `target`, and `ids` with the IDs of an
// id= list (empty without id=).
QString ReadWords(const QStringList& words, TargetSpec& target, std::vector<int>& ids) {
    QSet<QString> keys;
    // A name already read from name= claims the key, so a name= among the words is refused as
    // given twice.
    if (!target.name.isEmpty()) {
        keys.insert(QStringLiteral("name"));
    }
    for (const QString& word : words) {
        const qsizetype equals = word.indexOf(u'=');
        // A word without '=' is a key with no value: a known key is refused for needing a value,
        // any other as unknown.
        const QString key = equals < 0 ? word : word.left(equals);
        const QString value = equals < 0 ? QString() : word.mid(equals + 1);
        if (key != u"port" && key != u"tcp" && key != u"id" && key != u"line" && key != u"name") {
            return QStringLiteral("unknown key \"%1\" (port, tcp, id, line and name are known)")
                .arg(key);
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
        } else if (key == u"name") {
            return QStringLiteral("\"name\" is given twice");
        } else {
            // The text is only checked to parse; it is kept as written.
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
    // A file ending in a newline would otherwise give an empty last line, kept as a blank after
    // the last target.
    if (!lines.isEmpty() && lines.back().isEmpty()) {
        lines.removeLast(); // the end of the last line, not a line of its own
    }
    QStringList comments; // the comment and blank lines since the last target
    for (qsizetype index = 0; index < lines.size(); ++index) {
        QString line = lines[index];
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        const LineParts parts = SplitLine(line);
        const QStringList words = parts.words.split(blanks, Qt::SkipEmptyParts);
        // A line holding only a problem, such as an unclosed quote, is reported, not kept as a
        // comment.
        if (words.isEmpty() && !parts.name && parts.problem.isEmpty()) {
            comments << line;
            continue;
        }
        TargetSpec target;
        target.lineNumber = static_cast<int>(index + 1);
        target.linesBefore = std::exchange(comments, {});
        if (parts.commentAt >= 0) {
            qsizetype end = parts.commentAt;
            // The comment keeps the blanks before its '#': in "port=COM3   # spare" it is "   #
            // spare".
            while (end > 0 && line[end - 1].isSpace()) {
                --end;
            }
            target.comment = line.mid(end);
        }
        target.name = parts.name.value_or(QString());
        std::vector<int> ids;
        QString problem = parts.problem;
        if (problem.isEmpty() && parts.name && parts.name->isEmpty()) {
            problem = QStringLiteral("\"name\" needs a value: name=... or name=\"...\"");
        }
        if (problem.isEmpty()) {
            problem = ReadWords(words, target, ids);
        }
        if (!problem.isEmpty()) {
            read.problems.append(
                QStringLiteral("%1:%2: %3").arg(fileName).arg(target.lineNumber).arg(problem));
            continue;
        }
        if (ids.empty()) {
            read.targets.push_back(std::move(target));
        }
        // An id= list gives one copy of the target per ID: "port=COM3 id=1,4" gives IDs 1 and 4,
        // the second without comment lines or comment.
        for (const int id : ids) {
            target.id = id;
            read.targets.push_back(target);
            target.linesBefore.clear(); // the line's comments go with its first target only
            target.comment.clear();
        }
    }
    read.linesAfter = comments;
    // Any problem clears every target, so a file is used whole or not at all; problem holds the
    // first, problems all.
    if (!read.problems.isEmpty()) {
        read.problem = read.problems.front();
        read.targets.clear();
    }
    return read;
}

} // namespace uprovia
