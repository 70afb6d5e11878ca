// The targets of a fleet run: the list people write by hand, ID lists, targets given twice,
// the grouping into lines, and when a line goes on after one of its devices.
#include "fleet/fleet_runner.h"
#include "fleet/open_files.h"
#include "fleet/target_list.h"
#include "fleet/tcp_target.h"

#include <gtest/gtest.h>

#include <ostream>

namespace uprovia {
namespace {

// Comment and blank lines are skipped but still counted, so the target on the file's third line
// has lineNumber 3. Leading spaces, extra spaces and a trailing "# ..." comment are accepted.
// "port=COM4" with no id= or line= is still read as a target, with both left empty.
TEST(TargetList, ReadsTargetsCommentsAndBlankLines) {
    const TargetListRead read =
        ReadTargetList(QStringLiteral("# the first floor\n"
                                      "\n"
                                      "port=/dev/ttyUSB0 id=3 line=9600,n,8,1\n"
                                      "  tcp=10.0.0.5:5003   id=1 # link unit\n"
                                      "port=COM4\n"),
                       QStringLiteral("floor.txt"));
    ASSERT_TRUE(read.problem.isEmpty()) << read.problem.toStdString();
    ASSERT_EQ(read.targets.size(), 3U);
    EXPECT_EQ(read.targets[0].port, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(read.targets[0].id, 3);
    EXPECT_EQ(read.targets[0].line, QStringLiteral("9600,n,8,1"));
    EXPECT_EQ(read.targets[0].lineNumber, 3);
    EXPECT_EQ(read.targets[1].tcp, QStringLiteral("10.0.0.5:5003"));
    EXPECT_EQ(read.targets[1].id, 1);
    EXPECT_EQ(read.targets[1].lineNumber, 4);
    EXPECT_FALSE(read.targets[2].id.has_value());
    EXPECT_FALSE(read.targets[2].line.has_value());
}

// The faulty line always goes second, after a valid first line, so every message starts with
// "list.txt:2: ".
struct MistakeCase {
    const char* name;
    const char* line;
    const char* message; // after "list.txt:2: "
};

void PrintTo(const MistakeCase& c, std::ostream* out) {
    *out << c.name;
}

class TargetListMistake : public ::testing::TestWithParam<MistakeCase> {};

// One wrong line drops every target, including the valid line before it.
TEST_P(TargetListMistake, NamesTheFileAndLine) {
    const MistakeCase& c = GetParam();
    const TargetListRead read = ReadTargetList(QStringLiteral("port=/dev/ttyUSB0 id=1\n") +
                                                   QString::fromLatin1(c.line) + u'\n',
                                               QStringLiteral("list.txt"));
    EXPECT_TRUE(read.targets.empty());
    EXPECT_TRUE(read.problem.startsWith(QStringLiteral("list.txt:2: ") + QLatin1String(c.message)))
        << read.problem.toStdString();
}

// IDs must lie in 0 to 9999, so 10000 is refused; exactly one of port= and tcp= is required; a
// line= given on a tcp= line passes the same line-settings check as a serial one.
INSTANTIATE_TEST_SUITE_P(
    Lines, TargetListMistake,
    ::testing::Values(
        MistakeCase{"UnknownKey", "prot=/dev/ttyUSB1 id=2", "unknown key \"prot\""},
        MistakeCase{"IdOutOfRange", "port=/dev/ttyUSB1 id=10000", "ID \"10000\""},
        MistakeCase{"IdNotANumber", "port=/dev/ttyUSB1 id=two", "ID \"two\""},
        MistakeCase{"KeyTwice", "port=/dev/ttyUSB1 id=2 id=3", "\"id\" is given twice"},
        MistakeCase{"NoLink", "id=2", "give exactly one link"},
        MistakeCase{"TwoLinks", "port=/dev/ttyUSB1 tcp=10.0.0.1 id=2", "give exactly one link"},
        MistakeCase{"EmptyValue", "port= id=2", "\"port\" needs a value"},
        MistakeCase{"BadLineSettings", "port=/dev/ttyUSB1 line=19200,x,8,1",
                    "\"19200,x,8,1\" is not a line-settings text"},
        MistakeCase{"BadFarLineOverTcp", "tcp=10.0.0.1 line=19200,e,7",
                    "\"19200,e,7\" is not a line-settings text"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// id= takes what --id and the window's ID field take: one target per ID, in the order listed.
TEST(TargetList, IdListsGiveOneTargetPerId) {
    const TargetListRead read = ReadTargetList(
        QStringLiteral("port=/dev/ttyUSB0 id=3,4 line=9600,n,8,1\ntcp=10.0.0.5 id=7-9\n"),
        QStringLiteral("floor.txt"));
    ASSERT_TRUE(read.problem.isEmpty()) << read.problem.toStdString();
    std::vector<std::pair<int, int>> idAndLine;
    for (const TargetSpec& target : read.targets) {
        idAndLine.emplace_back(target.id.value_or(-1), target.lineNumber);
    }
    EXPECT_EQ(idAndLine,
              (std::vector<std::pair<int, int>>{{3, 1}, {4, 1}, {7, 2}, {8, 2}, {9, 2}}));
    EXPECT_EQ(read.targets[1].line, QStringLiteral("9600,n,8,1"));
}

// Every wrong line is said, in the file's order, not only the first.
TEST(TargetList, EveryMistakeInTheFilesOrder) {
    const TargetListRead read = ReadTargetList(
        QStringLiteral("port=/dev/ttyUSB0 id=1\nprot=x\nport=/dev/ttyUSB1 id=20-10\n# fine\n"
                       "tcp=10.0.0.5 tcp=10.0.0.6\n"),
        QStringLiteral("list.txt"));
    EXPECT_TRUE(read.targets.empty());
    ASSERT_EQ(read.problems.size(), 3);
    EXPECT_TRUE(read.problems[0].startsWith(QStringLiteral("list.txt:2: ")));
    EXPECT_TRUE(read.problems[1].startsWith(QStringLiteral("list.txt:3: ID \"20-10\"")));
    EXPECT_TRUE(read.problems[2].startsWith(QStringLiteral("list.txt:5: ")));
    EXPECT_EQ(read.problem, read.problems[0]);
}

// Spaces after a comma are accepted, and 9999 is the highest ID taken.
TEST(IdList, ReadsIdsAndRangesInOrder) {
    QString problem;
    const auto ids = ParseIdList(QStringLiteral("1,4,10-12, 9999"), &problem);
    ASSERT_TRUE(ids.has_value()) << problem.toStdString();
    EXPECT_EQ(*ids, (std::vector<int>{1, 4, 10, 11, 12, 9999}));
}

TEST(IdList, RefusesWhatIsNoIdOrRange) {
    // Each text fails for its own reason: above 9999, negative, descending, an empty item, empty
    // text, not a number, an open range, or a range ending above 9999; each refusal must come with
    // a problem text.
    for (const char* text : {"10000", "-1", "20-10", "1,,2", "", "a", "1-", "3-10000"}) {
        QString problem;
        EXPECT_FALSE(ParseIdList(QString::fromLatin1(text), &problem).has_value()) << text;
        EXPECT_FALSE(problem.isEmpty()) << text;
    }
}

// Sets only the port name, the ID and the origin; an empty origin is reported as "on the command
// line", as the check of a TCP target given twice shows.
FleetTarget Serial(const char* port, int id, const char* origin = "") {
    FleetTarget target;
    target.settings.ComPortName = QString::fromLatin1(port);
    target.deviceId = id;
    target.origin = QString::fromLatin1(origin);
    return target;
}

// Takes address and port as separate texts, as FleetTarget settings hold them, unlike a row's
// single link text.
FleetTarget Tcp(const char* address, const char* port, int id) {
    FleetTarget target;
    target.kind = LinkKind::Tcp;
    target.settings.NetIP = QString::fromLatin1(address);
    target.settings.NetPort = QString::fromLatin1(port);
    target.deviceId = id;
    return target;
}

// A target given twice needs the same link and the same ID; the message leads with the later
// target's origin and names the earlier one's in parentheses. The same ID on another serial port
// or another TCP port is not a repeat, and an empty text means no repeat was found.
TEST(FleetTargets, SameLineAndIdTwiceIsNamedWithBothPlaces) {
    const QString twice = FindTargetGivenTwice({Serial("/dev/ttyUSB0", 1, "a.txt:1"),
                                                Serial("/dev/ttyUSB0", 2, "a.txt:2"),
                                                Serial("/dev/ttyUSB0", 1, "a.txt:5")});
    EXPECT_EQ(twice, QStringLiteral("a.txt:5: port=/dev/ttyUSB0 id=1 is given twice (first at "
                                    "a.txt:1)"));
    EXPECT_TRUE(FindTargetGivenTwice({Serial("/dev/ttyUSB0", 1), Serial("/dev/ttyUSB1", 1),
                                      Tcp("10.0.0.5", "5003", 1), Tcp("10.0.0.5", "5004", 1)})
                    .isEmpty());
}

TEST(FleetTargets, LinesAreGroupedInTheOrderOfTheirFirstTarget) {
    const std::vector<FleetBus> buses = GroupIntoBuses(
        {Serial("/dev/ttyUSB1", 1), Tcp("10.0.0.5", "5003", 1), Serial("/dev/ttyUSB1", 2),
         Serial("ttyUSB0", 1), Tcp("10.0.0.5", "5003", 2), Serial("/dev/ttyUSB0", 2)});
    ASSERT_EQ(buses.size(), 3U);
    EXPECT_EQ(buses[0].targets, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(buses[1].targets, (std::vector<std::size_t>{1, 4}));
    EXPECT_EQ(buses[2].targets, (std::vector<std::size_t>{3, 5})) << "a bare name is under /dev";
}

// Serial lines each take a thread, TCP lines ride on fibers (Linux); --jobs bounds both
// together, threads first. The open files a run needs follow from the two counts.
TEST(FleetTargets, LinesAtOnceSplitBetweenThreadsAndFibers) {
    // Two serial lines and three TCP lines (two targets share 10.0.0.5:5003).
    const std::vector<FleetTarget> targets{Serial("/dev/ttyUSB0", 1),  Tcp("10.0.0.5", "5003", 1),
                                           Tcp("10.0.0.5", "5003", 2), Tcp("10.0.0.6", "5003", 1),
                                           Serial("/dev/ttyUSB1", 1),  Tcp("10.0.0.7", "5003", 1)};
    // Each case gives the --jobs value and the lines expected on threads and on fibers.
    struct Case {
        int jobs;
        std::size_t onThreads;
        std::size_t onFibers;
    };
    // With two serial and three TCP lines: --jobs 0 bounds nothing, so 2 and 3; 1 goes to a thread
    // first, leaving 0 fibers; 3 fills both threads and then 1 fiber; 9 exceeds the five lines, so
    // 2 and 3.
    for (const Case& split : {Case{0, 2, 3}, Case{1, 1, 0}, Case{3, 2, 1}, Case{9, 2, 3}}) {
        const LinesAtOnce lines = CountLinesAtOnce(targets, split.jobs);
        EXPECT_EQ(lines.onThreads, split.onThreads) << "--jobs " << split.jobs;
        EXPECT_EQ(lines.onFibers, split.onFibers) << "--jobs " << split.jobs;
    }
    // The files needed grow linearly: a fixed part plus a share per thread line and per fiber
    // line.
    EXPECT_EQ(FilesNeeded(2, 3),
              kFilesBesideLines + 2 * kFilesPerThreadLine + 3 * kFilesPerFiberLine);
    // A limit exactly equal to the need is enough, so no reason comes back.
    EXPECT_FALSE(WhyTooFewFiles(2, 3, FilesNeeded(2, 3)));
    // A thousand TCP lines under a limit of 1024: the --jobs proposed fits.
    const std::optional<QString> why = WhyTooFewFiles(0, 1000, 1024);
    ASSERT_TRUE(why);
    const QString proposed = why->section(QStringLiteral("--jobs "), 1);
    EXPECT_LE(FilesNeeded(0, proposed.toULongLong()), 1024U) << why->toStdString();
    EXPECT_GT(FilesNeeded(0, proposed.toULongLong() + 1), 1024U) << why->toStdString();
}

// The link reads the address and port texts as numbers: spellings of one address are one line.
TEST(FleetTargets, TcpSpellingsOfOneAddressAndPortAreOneLine) {
    const std::vector<FleetBus> buses = GroupIntoBuses(
        {Tcp("127.0.0.1", "5003", 1), Tcp("127.1", "05003", 2), Tcp("0x7f.0.0.1", "5003", 3),
         Tcp("127.0.0.1", "5004", 1), Tcp("127.0.0.2", "5003", 1)});
    ASSERT_EQ(buses.size(), 3U);
    EXPECT_EQ(buses[0].targets, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(BusKey(Tcp("127.1", "05003", 2)), BusKey(Tcp("127.0.0.1", "5003", 2)));
    // The message keeps the later target's own spelling, 127.1:5003, rather than the address it
    // reads as.
    EXPECT_EQ(FindTargetGivenTwice({Tcp("127.0.0.1", "5003", 1), Tcp("127.1", "5003", 1)}),
              QStringLiteral("tcp=127.1:5003 id=1 is given twice (first on the command line)"));
}

// A port's leading zeros are the number's, as the link reads it and as other numbers take them;
// past them, five digits at most from 1 to 65535, digits only.
TEST(FleetTargets, TcpPortsWithLeadingZerosAreTheirNumber) {
    // Leading zeros may be any number long: "0000065535" is 65535 and "048580" is 48580. After
    // them come at most five digits worth 1 to 65535, so "065536", "0", "000" and "123456" fail,
    // as do a leading space or plus sign and empty text.
    const struct {
        const char* text;
        bool port;
    } cases[] = {{"5003", true},    {"05003", true},  {"048580", true}, {"0000065535", true},
                 {"065536", false}, {"0", false},     {"000", false},   {"123456", false},
                 {" 5003", false},  {"+5003", false}, {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsTcpPort(QString::fromLatin1(c.text)), c.port) << '"' << c.text << '"';
    }
}

// TargetLine writes a target as one list line that ReadTargetList reads back as the same target. A
// TCP target with no NetLine gets no line=, one with NetLine writes it as line=, and address and
// port are joined as "address:port".
TEST(FleetTargets, TargetLineReadsBackAsTheSameTarget) {
    FleetTarget serial = Serial("/dev/ttyUSB0", 3);
    serial.settings.ComBaudRate = QStringLiteral("9600,n,8,1");
    const FleetTarget tcp = Tcp("10.0.0.5", "5003", 1);
    FleetTarget farLine = Tcp("10.0.0.6", "5003", 2);
    farLine.settings.NetLine = QStringLiteral("9600,e,8,1");
    const TargetListRead read =
        ReadTargetList(TargetLine(serial) + u'\n' + TargetLine(tcp) + u'\n' + TargetLine(farLine),
                       QStringLiteral("out.txt"));
    ASSERT_EQ(read.targets.size(), 3U) << read.problem.toStdString();
    EXPECT_FALSE(read.targets[1].line.has_value()) << "no far line named, none written";
    EXPECT_EQ(read.targets[2].tcp, QStringLiteral("10.0.0.6:5003"));
    EXPECT_EQ(read.targets[2].line, QStringLiteral("9600,e,8,1"));
    EXPECT_EQ(read.targets[0].port, serial.settings.ComPortName);
    EXPECT_EQ(read.targets[0].id, 3);
    EXPECT_EQ(read.targets[0].line, serial.settings.ComBaudRate);
    EXPECT_EQ(read.targets[1].tcp, QStringLiteral("10.0.0.5:5003"));
    EXPECT_EQ(read.targets[1].id, 1);
}

// With connect left empty the device connected and upgrade is used; otherwise the connect failed
// that way and no upgrade result is attached. stops says whether WhyBusStops must give a reason to
// stop the rest of the line.
struct BusStopCase {
    const char* name;
    const char* code;
    std::optional<ConnectOutcome> connect; // nullopt: connected and upgraded with `upgrade`
    UpgradeOutcome upgrade;
    bool stopOnFailure;
    bool stops;
    // What came back during the connect: none, or bytes with the last exchange's end.
    std::optional<ExchangeEnd> answered = std::nullopt;
    // Whether the device answered the run command its step 3 sent it; nullopt: none was sent.
    std::optional<bool> runAnswered = std::nullopt;
};

void PrintTo(const BusStopCase& c, std::ostream* out) {
    *out << c.name;
}

class BusAfterDevice : public ::testing::TestWithParam<BusStopCase> {};

// Any byte counts as having arrived when the case gives an exchange end, when the connect
// succeeded, or when the connect ended in TypeMismatch or NotIdentified, since each of those needs
// a reply.
TEST_P(BusAfterDevice, StopsOnlyWhereALoaderLeftListeningWouldAnswer) {
    const BusStopCase& c = GetParam();
    DeviceRun run;
    run.ran = true;
    run.connect.outcome = c.connect.value_or(ConnectOutcome::Connected);
    run.connect.anyByteArrived = c.answered.has_value() || !c.connect ||
                                 *c.connect == ConnectOutcome::TypeMismatch ||
                                 *c.connect == ConnectOutcome::NotIdentified;
    run.connect.lastExchangeEnd = c.answered;
    if (!c.connect) {
        run.upgrade = UpgradeResult{};
        run.upgrade->outcome = c.upgrade;
        run.upgrade->runAnswered = c.runAnswered;
    }
    // The device ID is always 2, so any reason given must name "ID 2".
    const std::optional<QString> why =
        WhyBusStops(QString::fromLatin1(c.code), 2, run, c.stopOnFailure);
    EXPECT_EQ(why.has_value(), c.stops);
    if (why) {
        EXPECT_TRUE(why->contains(QStringLiteral("ID 2"))) << why->toStdString();
    }
    // When bytes came back but no connection was made, the reason must name how the last exchange
    // ended.
    if (why && c.answered && c.connect == ConnectOutcome::NoConnection) {
        EXPECT_TRUE(why->contains(QLatin1StringView(ExchangeEndKey(*c.answered))))
            << why->toStdString();
    }
}

// Kind "13" goes on after a failed verify, a type mismatch or a poll with a bad check, and stops
// only on failure under stopOnFailure. Kinds "50", "51", "90" and "20" stop after a failed verify,
// a mismatch, no identification, or any bytes without a connection, but go on after total silence.
// Upgraded never stops, Interrupted gives no reason, and a differing device that answered its run
// command goes on while one that did not answer stops.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, BusAfterDevice,
    ::testing::Values(
        BusStopCase{"ControllerVerifyFailed", "13", std::nullopt, UpgradeOutcome::VerifyFailed,
                    false, false},
        BusStopCase{"ControllerTypeMismatch", "13", ConnectOutcome::TypeMismatch,
                    UpgradeOutcome::Refused, false, false},
        BusStopCase{"ControllerFailedWithStopOnFailure", "13", std::nullopt,
                    UpgradeOutcome::ProgramFailed, true, true},
        BusStopCase{"LinkUnitVerifyFailed", "50", std::nullopt, UpgradeOutcome::VerifyFailed, false,
                    true},
        BusStopCase{"LinkUnitTypeMismatch", "50", ConnectOutcome::TypeMismatch,
                    UpgradeOutcome::Refused, false, true},
        BusStopCase{"LinkUnitNotIdentified", "90", ConnectOutcome::NotIdentified,
                    UpgradeOutcome::Refused, false, true},
        BusStopCase{"LinkUnitNeverAnswered", "50", ConnectOutcome::NoConnection,
                    UpgradeOutcome::Refused, false, false},
        BusStopCase{"LinkUnitUpgraded", "20", std::nullopt, UpgradeOutcome::Upgraded, false, false},
        BusStopCase{"UpgradedWithStopOnFailure", "13", std::nullopt, UpgradeOutcome::Upgraded, true,
                    false},
        BusStopCase{"InterruptedLeavesItToTheStop", "50", std::nullopt, UpgradeOutcome::Interrupted,
                    false, false},
        BusStopCase{"LinkUnitPollBadCheck", "50", ConnectOutcome::NoConnection,
                    UpgradeOutcome::Refused, false, true, ExchangeEnd::BadCheck},
        BusStopCase{"LinkUnitPollTooShort", "51", ConnectOutcome::NoConnection,
                    UpgradeOutcome::Refused, false, true, ExchangeEnd::TooShort},
        BusStopCase{"LinkUnitPollWrongLength", "90", ConnectOutcome::NoConnection,
                    UpgradeOutcome::Refused, false, true, ExchangeEnd::Accepted},
        BusStopCase{"LinkUnitBytesThenSilence", "20", ConnectOutcome::NoConnection,
                    UpgradeOutcome::Refused, false, true, ExchangeEnd::TimedOut},
        BusStopCase{"ControllerPollBadCheckGoesOn", "13", ConnectOutcome::NoConnection,
                    UpgradeOutcome::Refused, false, false, ExchangeEnd::BadCheck},
        BusStopCase{"LinkUnitIdentical", "50", std::nullopt, UpgradeOutcome::Identical, false,
                    false, std::nullopt, true},
        // Compared, found different, nothing written, and its run command was answered: its
        // loader has let go of the line.
        BusStopCase{"LinkUnitDiffersAndAnsweredItsRunCommand", "50", std::nullopt,
                    UpgradeOutcome::VerifyFailed, false, false, std::nullopt, true},
        BusStopCase{"LinkUnitDiffersAndRunCommandUnanswered", "50", std::nullopt,
                    UpgradeOutcome::VerifyFailed, false, true, std::nullopt, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace uprovia
