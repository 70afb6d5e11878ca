// The command line's link options into targets: the order they were given, the targets file,
// the kind's rules for a link, host names, TCP ports and the lines a kind cannot share.
#include "firmware/device_catalogue.h"
#include "fleet/run_plan.h"
#include "fleet/target_resolution.h"
#include "fleet/tcp_target.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <utility>

namespace uprovia {
namespace {

// A target as one line of text, so a whole list compares at once; "FILE" stands for the
// targets file's path.
QString Described(const GivenTarget& target) {
    // Fills %1 to %3 in one arg() call and the rest one at a time; trimmed() drops the trailing
    // space left when origin is empty, so a command-line serial target with ID 1 reads "serial
    // ttyS1 line=19200,e,8,1 id=1". A TCP target with no far line reads "line=".
    return QStringLiteral("%1 %2 line=%3 id=%4 %5")
        .arg(target.kind == LinkKind::Serial ? QStringLiteral("serial") : QStringLiteral("tcp"),
             target.link, target.line)
        .arg(target.deviceId)
        .arg(target.origin)
        .trimmed();
}

// One case of turning link options, and any targets files, into the list ReadGivenTargets returns.
struct GivenCase {
    const char* name;
    TargetOptions options;
    const char* file; // the targets file's text; nullptr: no file is written
    // The expected targets in order, each as Described writes it, with the files' real paths put
    // back as FILE and FILE2.
    QStringList targets;
    const char* problem;          // part of the refusal; nullptr: the options are good
    const char* second = nullptr; // a second targets file's text ("FILE2")
};

// Lets gtest name a failing case by its name rather than print the struct's bytes.
void PrintTo(const GivenCase& c, std::ostream* out) {
    *out << c.name;
}

TargetOptions Several(QStringList order, QStringList ports, QStringList hosts) {
    TargetOptions options;
    options.severalDevices = true;
    options.order = std::move(order);
    options.ports = std::move(ports);
    options.hosts = std::move(hosts);
    options.ids = QStringLiteral("1");
    options.line = QStringLiteral("19200,e,8,1");
    return options;
}

// Marks --id as given and appends it to order, as if it came last on the command line. With "1,3"
// every --port and --tcp link yields one target for ID 1, then one for ID 3.
TargetOptions WithIds(TargetOptions options, const char* ids) {
    options.ids = QString::fromLatin1(ids);
    options.idsGiven = true;
    options.order.append(QStringLiteral("id"));
    return options;
}

// A given --line reaches TCP targets too, as their far line. Without it a TCP target's line stays
// empty.
TargetOptions WithLine(TargetOptions options, const char* line) {
    options.line = QString::fromLatin1(line);
    options.lineGiven = true;
    options.order.append(QStringLiteral("line"));
    return options;
}

// Single-device mode, where the refusals ask for exactly one link and a single ID.
TargetOptions OneDevice(TargetOptions options) {
    options.severalDevices = false;
    return options;
}

// The names are placeholders the test swaps for real paths. Each file still needs its own
// "targets" entry in order for its place in the list.
TargetOptions Listed(TargetOptions options, QStringList files = {QStringLiteral("FILE")}) {
    options.targetsFiles = std::move(files);
    return options;
}

class GivenTargets : public ::testing::TestWithParam<GivenCase> {};

// Writes the case's files, reads the targets, then checks either the refusal's text or the whole
// described list.
TEST_P(GivenTargets, FollowTheOptionsInTheOrderGiven) {
    const GivenCase& c = GetParam();
    // The folder and the files written into it are removed when the test ends.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("targets.txt"));
    const QString second = dir.filePath(QStringLiteral("more.txt"));
    TargetOptions options = c.options;
    // FILE2 must be replaced first: "FILE" is its prefix, so replacing FILE first would leave the
    // targets.txt path followed by "2".
    options.targetsFiles.replaceInStrings(QStringLiteral("FILE2"), second);
    options.targetsFiles.replaceInStrings(QStringLiteral("FILE"), path);
    // A file is written only when its text is non-null, so the unreadable-file case finds nothing
    // at the path. Each QFile closes as its scope ends, before ReadGivenTargets reads it.
    for (const auto& [where, text] : {std::pair{path, c.file}, std::pair{second, c.second}}) {
        if (text != nullptr) {
            QFile file(where);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
    }

    QString problem;
    const std::optional<std::vector<GivenTarget>> given = ReadGivenTargets(options, &problem);
    // A refused case checks only that the message contains the expected part; no targets may come
    // back with it.
    if (c.problem != nullptr) {
        EXPECT_FALSE(given.has_value());
        EXPECT_TRUE(problem.contains(QString::fromLatin1(c.problem))) << problem.toStdString();
        return;
    }
    ASSERT_TRUE(given.has_value()) << problem.toStdString();
    // Real paths go back to placeholders so the expected strings do not depend on the temporary
    // folder, e.g. "<dir>/targets.txt:2" becomes "FILE:2".
    QStringList described;
    for (const GivenTarget& target : *given) {
        described << Described(target)
                         .replace(second, QStringLiteral("FILE2"))
                         .replace(path, QStringLiteral("FILE"));
    }
    // QStringList equality checks the order as well as the contents.
    EXPECT_EQ(described, c.targets);
}

// In the targets-file case, the file's targets take the place of "targets" in order. Comment and
// blank lines are skipped but still counted, so the entries sit at FILE:2, FILE:4 and FILE:5. An
// entry without id= takes ID 1. A serial entry without line= takes the default line, and a TCP one
// stays empty.
INSTANTIATE_TEST_SUITE_P(
    Options, GivenTargets,
    ::testing::Values(
        GivenCase{"EachLinkWithEachIdAcrossPortAndTcp",
                  WithIds(Several({"tcp", "port", "tcp"}, {"/dev/ttyUSB0"},
                                  {"10.0.0.5", "10.0.0.6:6000"}),
                          "1,3"),
                  nullptr,
                  {"tcp 10.0.0.5 line= id=1", "tcp 10.0.0.5 line= id=3",
                   "serial /dev/ttyUSB0 line=19200,e,8,1 id=1",
                   "serial /dev/ttyUSB0 line=19200,e,8,1 id=3", "tcp 10.0.0.6:6000 line= id=1",
                   "tcp 10.0.0.6:6000 line= id=3"},
                  nullptr},
        GivenCase{"LineGivenIsTheFarLineOverTcp",
                  WithLine(Several({"port", "tcp"}, {"ttyS1"}, {"10.0.0.5"}), "9600,n,8,1"),
                  nullptr,
                  {"serial ttyS1 line=9600,n,8,1 id=1", "tcp 10.0.0.5 line=9600,n,8,1 id=1"},
                  nullptr},
        GivenCase{"TargetsFileWhereTheOptionStands",
                  Listed(Several({"port", "targets", "tcp"}, {"ttyS1"}, {"10.0.0.9"})),
                  "# two more\nport=/dev/ttyS2 id=3\n\ntcp=10.0.0.5 id=4 line=9600,n,8,1\n"
                  "tcp=10.0.0.6\n",
                  {"serial ttyS1 line=19200,e,8,1 id=1",
                   "serial /dev/ttyS2 line=19200,e,8,1 id=3 FILE:2",
                   "tcp 10.0.0.5 line=9600,n,8,1 id=4 FILE:4", "tcp 10.0.0.6 line= id=1 FILE:5",
                   "tcp 10.0.0.9 line= id=1"},
                  nullptr},
        // Every --targets file is read where it stands, none dropped.
        GivenCase{"EveryTargetsFileInTheOrderGiven",
                  Listed(Several({"targets", "port", "targets"}, {"ttyS1"}, {}), {"FILE", "FILE2"}),
                  "port=/dev/ttyS2 id=3\n",
                  {"serial /dev/ttyS2 line=19200,e,8,1 id=3 FILE:1",
                   "serial ttyS1 line=19200,e,8,1 id=1", "tcp 10.0.0.5 line= id=4 FILE2:2"},
                  nullptr,
                  "# the second list\ntcp=10.0.0.5 id=4\n"},
        GivenCase{"OneDeviceOnly",
                  OneDevice(Several({"port", "port"}, {"ttyS1", "ttyS2"}, {})),
                  nullptr,
                  {},
                  "connect reaches one device"},
        GivenCase{"OneDeviceNeedsALink",
                  OneDevice(Several({}, {}, {})),
                  nullptr,
                  {},
                  "give exactly one link"},
        GivenCase{"OneDeviceTakesOneId",
                  OneDevice(WithIds(Several({"port"}, {"ttyS1"}, {}), "1,2")),
                  nullptr,
                  {},
                  "--id takes a number from 0 to 9999"},
        GivenCase{"NoLinkAtAll", Several({}, {}, {}), nullptr, {}, "give a link"},
        GivenCase{"IdsWithOnlyATargetsFile",
                  WithIds(Listed(Several({"targets"}, {}, {})), "2"),
                  "port=ttyS1\n",
                  {},
                  "--id is for the links of --port and --tcp"},
        GivenCase{"IdListThatDoesNotParse",
                  WithIds(Several({"port"}, {"ttyS1"}, {}), "1,9-3"),
                  nullptr,
                  {},
                  "--id takes IDs from 0 to 9999 and ranges"},
        GivenCase{"FarLineThatDoesNotParse",
                  WithLine(Several({"tcp"}, {}, {"10.0.0.5"}), "fast"),
                  nullptr,
                  {},
                  "--line: \"fast\" is not a line-settings text"},
        GivenCase{"TargetsFileThatCannotBeRead",
                  Listed(Several({"targets"}, {}, {})),
                  nullptr,
                  {},
                  "cannot read the targets file"},
        GivenCase{"TargetsFileWithoutTargets",
                  Listed(Several({"targets"}, {}, {})),
                  "# nothing yet\n",
                  {},
                  "names no target"},
        GivenCase{"TargetsFileWithAMistake",
                  Listed(Several({"targets"}, {}, {})),
                  "port=ttyS1 id=1\nport=ttyS1 speed=9600\n",
                  {},
                  ":2: unknown key \"speed\""}),
    [](const ::testing::TestParamInfo<GivenCase>& param) { return param.param.name; });

// A serial target as ReadGivenTargets gives one: the default line, and an empty origin standing
// for the command line.
GivenTarget Serial(const char* port, int id, const char* origin = "") {
    return {.kind = LinkKind::Serial,
            .link = QString::fromLatin1(port),
            .line = QStringLiteral("19200,e,8,1"),
            .deviceId = id,
            .origin = QString::fromLatin1(origin)};
}

// A TCP target without a far line; the link may hold "host" or "host:port".
GivenTarget Tcp(const char* hostPort, int id, const char* origin = "") {
    return {.kind = LinkKind::Tcp,
            .link = QString::fromLatin1(hostPort),
            .line = {},
            .deviceId = id,
            .origin = QString::fromLatin1(origin)};
}

// One case of building a run plan from given targets for one device kind.
struct ResolveCase {
    const char* name;
    // The device type code, whose kind decides the link rules, the forced line and which targets
    // may share a line.
    const char* code;
    std::vector<GivenTarget> given;
    // The first target's link as resolved: "ComPortName ComBaudRate" or "NetIP:NetPort".
    const char* first;
    const char* problem; // part of the refusal; nullptr: the targets are good
};

void PrintTo(const ResolveCase& c, std::ostream* out) {
    *out << c.name;
}

class ResolvedTargets : public ::testing::TestWithParam<ResolveCase> {};

// Builds the plan and compares the resolved targets with the given ones, or checks the first
// refusal's text.
TEST_P(ResolvedTargets, TakeTheKindsRulesAndRefuseWhatCannotRun) {
    const ResolveCase& c = GetParam();
    PlanRequest request;
    request.common.deviceTypeCode = QString::fromLatin1(c.code);
    request.targets = c.given;
    // 1U << 20 is 1048576, a limit far above these few targets.
    request.openFileLimit = 1U << 20;
    const PlanResult planned = BuildRunPlan(request);
    // Only the first refusal is checked. DescribeRefusal takes the plan's targets so it can name
    // the ones involved, with their origins.
    const QString problem = planned.refusals.empty()
                                ? QString()
                                : DescribeRefusal(planned.refusals.front(), planned.targets);
    // Targets exist only when BuildRunPlan produced a plan; a refusal leaves planned.plan empty.
    const std::optional<std::vector<FleetTarget>> targets =
        planned.plan ? std::optional(planned.plan->targets()) : std::nullopt;
    if (c.problem != nullptr) {
        EXPECT_FALSE(targets.has_value());
        EXPECT_TRUE(problem.contains(QString::fromLatin1(c.problem))) << problem.toStdString();
        return;
    }
    ASSERT_TRUE(targets.has_value()) << problem.toStdString();
    // Resolution keeps the given order, and each target's ID, kind and origin.
    ASSERT_EQ(targets->size(), c.given.size());
    for (std::size_t index = 0; index < c.given.size(); ++index) {
        EXPECT_EQ((*targets)[index].deviceId, c.given[index].deviceId);
        EXPECT_EQ((*targets)[index].kind, c.given[index].kind);
        EXPECT_EQ((*targets)[index].origin, c.given[index].origin);
    }
    const FleetTarget& first = targets->front();
    // Only the first target's link is compared. ComBaudRate holds the whole line text, so kind 40
    // shows "ttyS1 115200,n,8,1" in place of the given 19200,e,8,1.
    const QString link = first.kind == LinkKind::Serial
                             ? first.settings.ComPortName + u' ' + first.settings.ComBaudRate
                             : first.settings.NetIP + u':' + first.settings.NetPort;
    EXPECT_EQ(link, QString::fromLatin1(c.first));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, ResolvedTargets,
    ::testing::Values(
        ResolveCase{"SerialKeepsItsLine", "13", {Serial("ttyS1", 1)}, "ttyS1 19200,e,8,1", nullptr},
        ResolveCase{"KindForcesItsLine", "40", {Serial("ttyS1", 1)}, "ttyS1 115200,n,8,1", nullptr},
        ResolveCase{
            "DottedAddressGoesAsTyped", "13", {Tcp("127.1:5004", 1)}, "127.1:5004", nullptr},
        ResolveCase{"PortDefaultsTo5003", "13", {Tcp("10.0.0.5", 1)}, "10.0.0.5:5003", nullptr},
        ResolveCase{
            "HostNameIsLookedUp", "13", {Tcp("localhost:6000", 1)}, "127.0.0.1:6000", nullptr},
        ResolveCase{"BusKindWithIdsToldApart",
                    "13",
                    {Serial("ttyS1", 1), Serial("ttyS1", 2), Serial("ttyS1", 3)},
                    "ttyS1 19200,e,8,1",
                    nullptr},
        ResolveCase{"SerialOnlyKindOverTcp",
                    "31",
                    {Tcp("10.0.0.5", 1)},
                    nullptr,
                    "the QLVXN7 is reached over a serial port only; use --port"},
        ResolveCase{"SerialOnlyKindOverTcpInAFile",
                    "31",
                    {Tcp("10.0.0.5", 1, "t.txt:2")},
                    nullptr,
                    "t.txt:2: the QLVXN7 is reached over a serial port only; use port="},
        ResolveCase{"PortZero",
                    "13",
                    {Tcp("10.0.0.5:0", 1)},
                    nullptr,
                    "\"0\" is not a TCP port: give a number from 1 to 65535"},
        ResolveCase{"PortTooLarge",
                    "13",
                    {Tcp("10.0.0.5:70000", 1)},
                    nullptr,
                    "\"70000\" is not a TCP port"},
        ResolveCase{"PortNotANumber",
                    "13",
                    {Tcp("10.0.0.5:http", 1, "t.txt:3")},
                    nullptr,
                    "t.txt:3: \"http\" is not a TCP port"},
        ResolveCase{"PortWithTooManyDigits",
                    "13",
                    {Tcp("10.0.0.5:0123456", 1)},
                    nullptr,
                    "\"0123456\" is not a TCP port"},
        ResolveCase{"NoHost", "13", {Tcp(":5003", 1)}, nullptr, "--tcp needs a host"},
        ResolveCase{"Ipv6Address", "13", {Tcp("::1", 1)}, nullptr, "is an IPv6 address"},
        ResolveCase{"Ipv6AddressInBrackets",
                    "13",
                    {Tcp("[fe80::1]:5003", 1)},
                    nullptr,
                    "is an IPv6 address"},
        ResolveCase{"SameDeviceTwice",
                    "13",
                    {Serial("ttyS1", 4), Tcp("10.0.0.5", 4), Serial("ttyS1", 4, "t.txt:7")},
                    nullptr,
                    "t.txt:7: port=ttyS1 id=4 is given twice (first on the command line)"},
        ResolveCase{"OneAddressSpeltTwoWays",
                    "13",
                    {Tcp("127.0.0.1", 2), Tcp("127.1:5003", 2)},
                    nullptr,
                    "is given twice"},
        ResolveCase{"ReadersCannotShareAPort",
                    "31",
                    {Serial("ttyS1", 1), Serial("ttyS2", 1), Serial("ttyS1", 2)},
                    nullptr,
                    "port=ttyS1 id=2 shares its line with port=ttyS1 id=1: "},
        ResolveCase{"IdsAgreeingInTheDigitsTheRequestsCarry",
                    "50",
                    {Serial("ttyS1", 1), Serial("ttyS1", 101)},
                    nullptr,
                    "port=ttyS1 id=101 shares its line with port=ttyS1 id=1: "}),
    [](const ::testing::TestParamInfo<ResolveCase>& param) { return param.param.name; });

// FindRefusedLines on three kind-31 targets, all on ttyS1.
TEST(RefusedLines, LeaveOutTheIgnoredTargetsAndKeepEveryDeviceOfTheLine) {
    std::vector<FleetTarget> targets(3);
    for (std::size_t index = 0; index < targets.size(); ++index) {
        targets[index].settings.ComPortName = QStringLiteral("ttyS1");
        // Indexes 0, 1 and 2 get IDs 1, 2 and 1, so the third repeats the first.
        targets[index].deviceId = index == 2 ? 1 : static_cast<int>(index) + 1;
    }
    // IDs 1, 2, 1 of readers, which cannot share a line.
    const std::vector<RefusedLine> refused = FindRefusedLines(targets, QStringLiteral("31"));
    // The single refused line lists all three targets, the repeated one included, and carries a
    // reason for the message.
    ASSERT_EQ(refused.size(), 1U);
    EXPECT_EQ(refused.front().bus.targets, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_FALSE(refused.front().why.isEmpty());
    // Without the second, one device is left (the third names it again): the line may run.
    EXPECT_TRUE(FindRefusedLines(targets, QStringLiteral("31"), {false, true, true}).empty());
}

} // namespace
} // namespace uprovia
