/*
 * Turns the link options of the command line into GivenTarget values. ReadGivenTargets first
 * checks how many links and IDs were given. It then walks options.order, so each --port and --tcp
 * gives one target per ID, and each --targets file is read through ReadTargetList in its turn. TCP
 * targets carry the far line only when --line was given. AsGiven rebuilds the same shape from a
 * resolved FleetTarget. FindRefusedLines groups targets into buses and asks WhyNotOneLine about
 * each bus's IDs.
 */
#include "fleet/target_resolution.h"

#include "fleet/target_list.h"
#include "fleet/tcp_target.h"
#include "kinds/bus_sharing.h"
#include "link/line_settings.h"
#include "link/regular_file.h"

#include <QFile>
#include <QHash>

namespace uprovia {
namespace {

// With severalDevices the text is an ID list such as "3,4,10-20". Otherwise it must be one integer
// from 0 to 9999, so "3,4" fails toInt and gets the single-number message.
std::optional<std::vector<int>> ReadIds(const QString& text, bool severalDevices,
                                        QString* problem) {
    if (severalDevices) {
        std::optional<std::vector<int>> ids = ParseIdList(text, problem);
        // ParseIdList's own message stays after the prefix, so the user sees both what --id takes
        // and what went wrong.
        if (!ids) {
            *problem = QStringLiteral("--id takes IDs from 0 to 9999 and ranges: ") + *problem;
        }
        return ids;
    }
    bool ok = false;
    const int id = text.toInt(&ok);
    if (!ok || id < 0 || id > 9999) {
        *problem = QStringLiteral("--id takes a number from 0 to 9999");
        return std::nullopt;
    }
    return std::vector<int>{id};
}

// The line-settings check a targets file makes, for --line where it names the far line.
bool CheckFarLine(const QString& line, QString* problem) {
    // An empty text means no far line was named and passes; any other text must parse as line
    // settings.
    if (line.isEmpty() || ParseLineSettings(line.toLatin1())) {
        return true;
    }
    *problem =
        QStringLiteral("--line: \"%1\" is not a line-settings text such as 19200,e,8,1").arg(line);
    return false;
}

// defaultLine: serial targets' line settings; defaultFarLine: TCP targets' far line (empty
// when --line was not given).
bool ReadTargetsFile(const QString& path, const QString& defaultLine, const QString& defaultFarLine,
                     std::vector<GivenTarget>& given, QString* problem) {
    if (const std::optional<QString> why = WhyNotAFileToRead(path)) {
        *problem = QStringLiteral("cannot read the targets file \"%1\": %2").arg(path, *why);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *problem =
            QStringLiteral("cannot read the targets file \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    // Any wrong line rejects the whole file, and only the first mistake is reported.
    const TargetListRead read = ReadTargetList(QString::fromUtf8(file.readAll()), path);
    if (!read.problem.isEmpty()) {
        *problem = read.problem;
        return false;
    }
    for (const TargetSpec& spec : read.targets) {
        const bool serial = !spec.port.isEmpty();
        // A TCP line without line= falls back to --line. It is checked here because a run with
        // only targets files never reaches the host check in ReadGivenTargets.
        if (!serial && !spec.line && !CheckFarLine(defaultFarLine, problem)) {
            return false; // a file's line= was checked as it was read; --line is checked here
        }
        // Without id= a target gets ID 1; origin reads like "list.txt:7" for the seventh line.
        given.push_back({.kind = serial ? LinkKind::Serial : LinkKind::Tcp,
                         .link = serial ? spec.port : spec.tcp,
                         .line = spec.line.value_or(serial ? defaultLine : defaultFarLine),
                         .deviceId = spec.id.value_or(1),
                         .origin = QStringLiteral("%1:%2").arg(path).arg(spec.lineNumber),
                         .name = spec.name,
                         .linesBefore = spec.linesBefore,
                         .comment = spec.comment});
    }
    // A file of only comments and blank lines passes ReadTargetList but is refused here.
    if (read.targets.empty()) {
        *problem = QStringLiteral("the targets file \"%1\" names no target").arg(path);
        return false;
    }
    return true;
}

} // namespace

std::optional<std::vector<GivenTarget>> ReadGivenTargets(const TargetOptions& options,
                                                         QString* problem) {
    const bool severalDevices = options.severalDevices;
    const QStringList& ports = options.ports;
    const QStringList& hosts = options.hosts;
    // A targets file counts only for severalDevices; connect never reads --targets.
    const bool listed = severalDevices && !options.targetsFiles.isEmpty();
    const qsizetype links = ports.size() + hosts.size();
    // For connect, zero links or one of each gets the "exactly one" text. Two ports or two hosts
    // get the text about loaders answering together.
    if (!severalDevices && links != 1) {
        *problem =
            links == 0 || (ports.size() == 1 && hosts.size() == 1)
                ? QStringLiteral("give exactly one link: --port NAME or --tcp HOST[:PORT]")
                : QStringLiteral("connect reaches one device: it leaves the device in its loader, "
                                 "and loaders on one line would answer together; give one --port "
                                 "or --tcp");
        return std::nullopt;
    }
    if (links == 0 && !listed) {
        *problem = QStringLiteral("give a link: --port NAME, --tcp HOST[:PORT] or --targets FILE");
        return std::nullopt;
    }
    // With no --port or --tcp, every ID comes from a file's id=, so an explicit --id would go
    // unused; it is refused instead.
    if (links == 0 && options.idsGiven) {
        *problem = QStringLiteral("--id is for the links of --port and --tcp; a targets file "
                                  "gives each line its id=");
        return std::nullopt;
    }
    const std::optional<std::vector<int>> ids = ReadIds(options.ids, severalDevices, problem);
    if (!ids) {
        return std::nullopt;
    }
    if (!severalDevices && ids->size() != 1) {
        *problem = QStringLiteral("--id takes a number from 0 to 9999");
        return std::nullopt;
    }

    const QString& line = options.line;
    // Over TCP --line names the line behind a serial device server, only when it is given.
    const QString farLine = options.lineGiven ? line : QString();
    if (!hosts.isEmpty() && !CheckFarLine(farLine, problem)) {
        return std::nullopt;
    }

    // The targets in the order the options were given, across --port, --tcp and --targets.
    std::vector<GivenTarget> given;
    qsizetype nextPort = 0;
    qsizetype nextHost = 0;
    qsizetype nextFile = 0;
    // Each name takes the next unused entry of its list. For example, order [tcp, port, tcp] with
    // hosts [A, B] and ports [P] gives A's targets, then P's, then B's. A name past its list's end
    // is skipped.
    for (const QString& name : options.order) {
        const bool serial = name == u"port";
        if ((serial && nextPort < ports.size()) || (name == u"tcp" && nextHost < hosts.size())) {
            const QString link = serial ? ports[nextPort++] : hosts[nextHost++];
            // Each link is crossed with every ID: --port P --id 3,4 gives P/3 and then P/4. An
            // empty origin marks the command line.
            for (const int id : *ids) {
                given.push_back({.kind = serial ? LinkKind::Serial : LinkKind::Tcp,
                                 .link = link,
                                 .line = serial ? line : farLine,
                                 .deviceId = id,
                                 .origin = {}});
            }
        } else if (name == u"targets" && listed && nextFile < options.targetsFiles.size()) {
            if (!ReadTargetsFile(options.targetsFiles[nextFile++], line, farLine, given, problem)) {
                return std::nullopt;
            }
        }
    }
    return given;
}

// A TCP link is rebuilt as NetIP + ":" + NetPort from the settings, not from the text first typed.
// The line comes from ComBaudRate for serial and from NetLine for TCP.
GivenTarget AsGiven(const FleetTarget& target) {
    const bool serial = target.kind == LinkKind::Serial;
    return {.kind = target.kind,
            .link = serial ? target.settings.ComPortName
                           : target.settings.NetIP + u':' + target.settings.NetPort,
            .line = serial ? target.settings.ComBaudRate : target.settings.NetLine,
            .deviceId = target.deviceId,
            .origin = target.origin,
            .name = target.name,
            .linesBefore = target.linesBefore,
            .comment = target.comment};
}

QString KindLine(const CatalogueRow& row, const QString& line) {
    // A kind with forceLine115200n ignores the given line and uses kForcedCatalogueLine.
    return row.forceLine115200n ? QString::fromLatin1(kForcedCatalogueLine) : line;
}

std::vector<RefusedLine> FindRefusedLines(const std::vector<FleetTarget>& targets,
                                          const QString& deviceTypeCode,
                                          const std::vector<bool>& ignored) {
    std::vector<RefusedLine> refused;
    for (FleetBus& bus : GroupIntoBuses(targets)) {
        std::vector<int> ids;
        for (const std::size_t index : bus.targets) {
            // An index past the end of `ignored` counts as not ignored, so the default empty
            // vector ignores no target.
            if (index >= ignored.size() || !ignored[index]) {
                ids.push_back(targets[index].deviceId);
            }
        }
        QString why = WhyNotOneLine(deviceTypeCode, ids);
        if (!why.isEmpty()) {
            // A non-empty reason refuses the whole bus, and the bus is moved in with its ignored
            // targets still listed.
            refused.push_back({std::move(bus), std::move(why)});
        }
    }
    return refused;
}

} // namespace uprovia
