/*
 * Builds the text forms of fleet targets (names, targets-list lines, the keys that group them into
 * buses) and reads ID lists. TargetLine builds on TargetName and NameWord, and
 * FindTargetGivenTwice builds on FindRepeatedTargets. That search keys each target by BusKey plus
 * its device ID, so two spellings of one address, or one port reached through a symbolic link,
 * count as the same line. ParseIdList and ParseId share the 0 to 9999 bound.
 */
#include "fleet/fleet_target.h"

#include "link/net_address.h"
#include "link/port_names.h"

#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QStringList>

namespace uprovia {
namespace {

// The highest ID ParseId accepts; ParseIdList's message names the same bound.
constexpr int kLastDeviceId = 9999;

// Blanks are trimmed first, so " 12 " reads as 12; empty or non-numeric text, a negative ID or one
// above kLastDeviceId gives nullopt.
std::optional<int> ParseId(const QString& text) {
    bool ok = false;
    const int id = text.trimmed().toInt(&ok);
    if (!ok || id < 0 || id > kLastDeviceId) {
        return std::nullopt;
    }
    return id;
}

} // namespace

QString TargetName(const FleetTarget& target) {
    if (target.kind == LinkKind::Serial) {
        return QStringLiteral("port=%1 id=%2")
            .arg(target.settings.ComPortName)
            .arg(target.deviceId);
    }
    // The two-argument arg fills %1 and %2 in one pass, so a '%' inside the address is not read as
    // a placeholder.
    return QStringLiteral("tcp=%1:%2 id=%3")
        .arg(target.settings.NetIP, target.settings.NetPort)
        .arg(target.deviceId);
}

QString TargetLine(const FleetTarget& target) {
    QString line = TargetName(target);
    if (target.kind == LinkKind::Serial) {
        line += QStringLiteral(" line=") + target.settings.ComBaudRate;
    } else if (!target.settings.NetLine.isEmpty()) {
        line += QStringLiteral(" line=") + target.settings.NetLine;
    }
    if (!target.name.isEmpty()) {
        line += u' ' + NameWord(target.name);
    }
    return line;
}

QString NameWord(const QString& name) {
    QString text = name.simplified();
    if (text.isEmpty()) {
        return {};
    }
    if (!text.contains(u'"')) {
        return QStringLiteral("name=\"%1\"").arg(text);
    }
    // Unquoted it runs to the line's end, but a '#' would start a comment and a '"' first
    // would open a quote.
    if (!text.contains(u'#') && !text.startsWith(u'"')) {
        return QStringLiteral("name=") + text;
    }
    // Holding both a '"' and a '#' (or starting with '"'), a name such as a"b #c becomes name="a'b
    // #c".
    return QStringLiteral("name=\"%1\"").arg(text.replace(u'"', u'\''));
}

QString LinkName(const FleetTarget& target) {
    return target.kind == LinkKind::Serial
               ? target.settings.ComPortName
               : target.settings.NetIP + QStringLiteral(":") + target.settings.NetPort;
}

QString BusKey(const FleetTarget& target) {
    if (target.kind == LinkKind::Tcp) {
        // The address and port as the link reads them, so "127.1" and "127.0.0.1", or "5003"
        // and "05003", are one line.
        const std::uint32_t address = ParseInetAddr(target.settings.NetIP.toLatin1());
        // kInetNone means the address did not parse; the key then keeps the text as spelt, so only
        // identical spellings share a line.
        const QString host =
            address == kInetNone ? target.settings.NetIP : QHostAddress(address).toString();
        return QStringLiteral("tcp:%1:%2")
            .arg(host)
            .arg(ParseNetPort(target.settings.NetPort.toLatin1()));
    }
    const QString path = SerialDevicePath(target.settings.ComPortName);
    // canonicalFilePath is empty for a path that does not exist; the key then falls back to the
    // path as given.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return QStringLiteral("serial:") + (canonical.isEmpty() ? path : canonical);
}

std::vector<RepeatedTarget> FindRepeatedTargets(const std::vector<FleetTarget>& targets) {
    std::vector<RepeatedTarget> repeated;
    QHash<QString, std::size_t> seen;
    for (std::size_t index = 0; index < targets.size(); ++index) {
        const FleetTarget& target = targets[index];
        const QString key = BusKey(target) + QStringLiteral("#%1").arg(target.deviceId);
        const auto first = seen.constFind(key);
        if (first == seen.cend()) {
            seen.insert(key, index);
        } else {
            // Every later repeat points at the first target, not the previous repeat: the same
            // target at indexes 0, 2 and 5 gives {2, 0} and {5, 0}.
            repeated.push_back({index, *first});
        }
    }
    return repeated;
}

QString FindTargetGivenTwice(const std::vector<FleetTarget>& targets) {
    const std::vector<RepeatedTarget> repeated = FindRepeatedTargets(targets);
    if (repeated.empty()) {
        return {};
    }
    const FleetTarget& target = targets[repeated.front().index];
    const FleetTarget& earlier = targets[repeated.front().first];
    const QString where =
        target.origin.isEmpty() ? QString() : target.origin + QStringLiteral(": ");
    const QString earlierWhere = earlier.origin.isEmpty() ? QStringLiteral("on the command line")
                                                          : QStringLiteral("at ") + earlier.origin;
    return QStringLiteral("%1%2 is given twice (first %3)")
        .arg(where, TargetName(target), earlierWhere);
}

std::optional<std::vector<int>> ParseIdList(const QString& text, QString* problem) {
    std::vector<int> ids;
    const QStringList items = text.split(u',');
    for (const QString& item : items) {
        // Only the first dash splits: "-5" leaves an empty first part and "3-4-5" leaves "4-5" as
        // the last part, and ParseId refuses both.
        const qsizetype dash = item.indexOf(u'-');
        const std::optional<int> first = ParseId(dash < 0 ? item : item.left(dash));
        const std::optional<int> last = dash < 0 ? first : ParseId(item.mid(dash + 1));
        // Also refuses an empty item, as "1,,2" or a trailing comma makes; `problem` must point to
        // a string, since it is written without a check.
        if (!first || !last || *last < *first) {
            *problem = QStringLiteral("\"%1\" is not an ID from 0 to 9999 or a range such as 10-20")
                           .arg(item.trimmed());
            return std::nullopt;
        }
        // Ranges expand inclusively, "10-12" to 10, 11, 12; IDs repeated across items are kept, so
        // "1,1-2" gives 1, 1, 2.
        for (int id = *first; id <= *last; ++id) {
            ids.push_back(id);
        }
    }
    return ids;
}

} // namespace uprovia
