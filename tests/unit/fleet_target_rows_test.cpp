// The targets as a window lists them: rows of a link, an ID list and line settings, expanded
// into devices with the command line's refusals told at the row they concern, and written to
// and read from a targets list.
#include "firmware/device_catalogue.h"
#include "fleet/target_list.h"
#include "fleet/target_rows.h"

#include <gtest/gtest.h>

#include <ostream>

namespace uprovia {
namespace {

// Looks a catalogue row up by its code; EXPECT_NE records a failure naming the code but still
// returns the null row, so the caller goes on and ResolveTargetRows receives nullptr, which it
// takes as no kind chosen.
const CatalogueRow* Kind(const char* code) {
    const CatalogueRow* row = FindCatalogueRowOfKind(QString::fromLatin1(code));
    EXPECT_NE(row, nullptr) << code;
    return row;
}

// The default line text is the same one the list tests hand TargetRowsFromList as its default, so
// a row built without a line compares equal after a trip through a targets list.
TargetRow Port(const char* name, const char* ids, const char* line = "19200,e,8,1") {
    return {.kind = LinkKind::Serial,
            .link = QString::fromLatin1(name),
            .ids = QString::fromLatin1(ids),
            .line = QString::fromLatin1(line)};
}

// A TCP row carries its port inside the link text ("host" or "host:port") and never has line
// settings.
TargetRow Tcp(const char* address, const char* ids) {
    return {.kind = LinkKind::Tcp,
            .link = QString::fromLatin1(address),
            .ids = QString::fromLatin1(ids),
            .line = {}};
}

// Traces expansion in row order: "1,4,10-12" gives 1, 4, 10, 11 and 12 from row 0, then 3 from row
// 1 and 2 from row 2, seven targets in all; rowOf maps each target back to its 0-based row.
TEST(TargetRows, ExpandEachRowIntoOneDevicePerIdInOrder) {
    const ResolvedRows resolved = ResolveTargetRows(
        {Port("/dev/ttyUSB0", "1,4,10-12"), Tcp("10.0.0.5", "3"), Tcp("10.0.0.6:6000", "2")},
        Kind("13"));
    // problems holds one text per row, so problems[0] exists here; gtest evaluates the streamed
    // text only when the assertion fails.
    ASSERT_FALSE(resolved.refused()) << resolved.problems[0].toStdString();
    ASSERT_EQ(resolved.targets.size(), 7U);
    const std::vector<int> ids = {1, 4, 10, 11, 12, 3, 2};
    const std::vector<std::size_t> rows = {0, 0, 0, 0, 0, 1, 2};
    for (std::size_t index = 0; index < ids.size(); ++index) {
        EXPECT_EQ(resolved.targets[index].deviceId, ids[index]) << index;
        EXPECT_EQ(resolved.rowOf[index], rows[index]) << index;
    }
    EXPECT_EQ(resolved.targets[0].settings.ComPortName, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(resolved.targets[0].settings.ComBaudRate, QStringLiteral("19200,e,8,1"));
    EXPECT_EQ(resolved.targets[5].settings.NetIP, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(resolved.targets[5].settings.NetPort, QStringLiteral("5003")); // the default
    EXPECT_EQ(resolved.targets[6].settings.NetPort, QStringLiteral("6000"));
}

// Takes the first catalogue row with forceLine115200n set and fails if the catalogue has none; the
// row's own "19200,e,8,1" must then be replaced by kForcedCatalogueLine.
TEST(TargetRows, KindThatForcesItsLineSettingsOverridesTheRow) {
    const CatalogueRow* forced = nullptr;
    for (const CatalogueRow& row : DeviceCatalogue()) {
        if (row.forceLine115200n) {
            forced = &row;
            break;
        }
    }
    ASSERT_NE(forced, nullptr);
    const ResolvedRows resolved = ResolveTargetRows({Port("/dev/ttyUSB0", "1")}, forced);
    ASSERT_EQ(resolved.targets.size(), 1U);
    EXPECT_EQ(resolved.targets[0].settings.ComBaudRate, QString::fromLatin1(kForcedCatalogueLine));
}

// why has one entry per row, index for index, so its size must match the number of rows and of
// problem texts.
struct RefusalCase {
    const char* name;
    const char* code;
    std::vector<TargetRow> rows;
    std::vector<const char*> why; // per row: part of its refusal; nullptr: the row may run
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class TargetRowRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Checks both directions: a refused row's text contains the expected part, a running row's text is
// empty, and refused() is true exactly when at least one row was refused.
TEST_P(TargetRowRefusal, IsToldAtEveryRowItConcerns) {
    const RefusalCase& c = GetParam();
    const ResolvedRows resolved = ResolveTargetRows(c.rows, Kind(c.code));
    // ResolveTargetRows returns one problem text per row, empty when the row may run, so the
    // counts must agree.
    ASSERT_EQ(resolved.problems.size(), c.why.size());
    bool anyRefused = false;
    for (std::size_t row = 0; row < c.why.size(); ++row) {
        const std::string problem = resolved.problems[row].toStdString();
        if (c.why[row] == nullptr) {
            EXPECT_TRUE(problem.empty()) << "row " << row << ": " << problem;
        } else {
            anyRefused = true;
            // A substring match, so the full message may carry the link, the IDs or the row number
            // around the expected words.
            EXPECT_NE(problem.find(c.why[row]), std::string::npos)
                << "row " << row << ": " << problem;
        }
    }
    EXPECT_EQ(resolved.refused(), anyRefused);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TargetRowRefusal,
    ::testing::Values(
        RefusalCase{"ReadersCannotShareAPort",
                    "31",
                    {Port("/dev/ttyUSB0", "1,2"), Port("/dev/ttyUSB1", "1")},
                    {"cannot share a line", nullptr}},
        RefusalCase{"ReadersOnOnePortFromTwoRows",
                    "31",
                    {Port("/dev/ttyUSB0", "1"), Port("/dev/ttyUSB0", "2")},
                    {"cannot share a line", "cannot share a line"}},
        RefusalCase{"OneReaderPerPortRuns",
                    "31",
                    {Port("/dev/ttyUSB0", "1"), Port("/dev/ttyUSB1", "1")},
                    {nullptr, nullptr}},
        RefusalCase{"LinkUnitsAgreeingInTheirLastTwoDigits",
                    "50",
                    {Port("/dev/ttyUSB0", "1,2"), Port("/dev/ttyUSB0", "101")},
                    {"last 2 digits", "last 2 digits"}},
        RefusalCase{
            "ControllersWithOwnIdsShare", "13", {Port("/dev/ttyUSB0", "1-3,101")}, {nullptr}},
        RefusalCase{"DeviceNamedTwice",
                    "13",
                    {Tcp("10.0.0.5:5003", "1-3"), Tcp("10.0.0.5", "3")},
                    {nullptr, "given twice (first at row 1)"}},
        RefusalCase{"SerialOnlyKindOverTcp", "31", {Tcp("10.0.0.5", "1")}, {"serial port only"}},
        RefusalCase{
            "IdListThatDoesNotParse", "13", {Port("/dev/ttyUSB0", "3-1")}, {"IDs: \"3-1\""}},
        RefusalCase{"Ipv6Address", "13", {Tcp("[fe80::1]:5003", "1")}, {"IPv6"}},
        RefusalCase{"PortOutOfRange", "13", {Tcp("10.0.0.5:70000", "1")}, {"1 to 65535"}},
        RefusalCase{"LineSettingsThatDoNotParse",
                    "13",
                    {Port("/dev/ttyUSB0", "1", "fast")},
                    {"line settings"}},
        RefusalCase{"NoPortNamed", "13", {Port("", "1")}, {"no serial port"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Before a file of a known kind is chosen, a row is checked for what needs no kind: its own
// text, its address, a device named twice; what the kind allows on a line waits for the file.
TEST(TargetRows, WithoutAKindAreCheckedForWhatNeedsNone) {
    // Rows 0 and 1 share IDs 1 and 2 but sit on different links, so neither is given twice; row 2
    // repeats /dev/ttyUSB0 ID 2 from row 0; row 3's "x" fails to parse. Row 0 puts two IDs on one
    // port, which only a kind such as "31" would refuse.
    const ResolvedRows resolved =
        ResolveTargetRows({Port("/dev/ttyUSB0", "1,2"), Tcp("10.0.0.5", "1-2"),
                           Port("/dev/ttyUSB0", "2"), Port("/dev/ttyUSB1", "x")},
                          nullptr);
    ASSERT_EQ(resolved.problems.size(), 4U);
    EXPECT_TRUE(resolved.problems[0].isEmpty()) << resolved.problems[0].toStdString();
    EXPECT_TRUE(resolved.problems[1].isEmpty()) << resolved.problems[1].toStdString();
    EXPECT_TRUE(resolved.problems[2].contains(QStringLiteral("given twice (first at row 1)")))
        << resolved.problems[2].toStdString();
    EXPECT_TRUE(resolved.problems[3].startsWith(QStringLiteral("IDs: ")))
        << resolved.problems[3].toStdString();
}

// A row may name its device by host name, looked up as the command line looks it up.
TEST(TargetRows, TakeHostNamesThroughTheLookUpGiven) {
    // The look-up resolves "door.example" alone; every other text comes back with a problem naming
    // the host, and ResolveTargetRows reports that problem at the row.
    const auto lookUp = [](const QString& text) {
        TcpTarget target;
        if (text == u"door.example") {
            target.address = QStringLiteral("127.0.0.9");
            target.port = QStringLiteral("5003");
        } else {
            target.problem = QStringLiteral("cannot find the host \"%1\"").arg(text);
        }
        return target;
    };
    const ResolvedRows resolved = ResolveTargetRows(
        {Tcp("door.example", "1"), Tcp("nowhere.example", "1")}, Kind("13"), lookUp);
    ASSERT_EQ(resolved.problems.size(), 2U);
    EXPECT_TRUE(resolved.problems[0].isEmpty()) << resolved.problems[0].toStdString();
    // The looked-up address replaces the host name in the device's settings.
    EXPECT_EQ(resolved.targets[0].settings.NetIP, QStringLiteral("127.0.0.9"));
    EXPECT_TRUE(resolved.problems[1].contains(QStringLiteral("nowhere.example")));
}

// Only ascending runs of three or more consecutive IDs collapse: 10, 11, 12, 13 become "10-13",
// while 5, 6 stays "5,6", the descending 3, 2, 1 is kept as written, and an empty list gives an
// empty text.
TEST(IdListText, WritesRunsOfThreeOrMoreAsRanges) {
    EXPECT_EQ(FormatIdList({1, 4, 10, 11, 12, 13}), QStringLiteral("1,4,10-13"));
    EXPECT_EQ(FormatIdList({5, 6}), QStringLiteral("5,6"));
    EXPECT_EQ(FormatIdList({3, 2, 1}), QStringLiteral("3,2,1")); // the order given stays
    EXPECT_EQ(FormatIdList({}), QString());
}

// Rows go to list text and back: "1,4,10-20" expands to 2 + 11 = 13 targets, plus one each for IDs
// 7 and 2, making 15; TargetRowsFromList regroups them and FormatIdList collapses 10 to 20 back
// into "10-20".
TEST(TargetListText, RoundTripsRowsThroughTheListFormat) {
    const std::vector<TargetRow> rows = {Port("/dev/ttyUSB0", "1,4,10-20", "9600,n,8,1"),
                                         Tcp("10.0.0.5:5003", "7"),
                                         Port("/dev/ttyUSB1", "2", "19200,e,8,1")};
    const QString text = TargetListText(rows);
    // The list has one line per ID, and a serial row's line settings are written on each of its
    // lines.
    EXPECT_TRUE(text.startsWith(QStringLiteral("port=/dev/ttyUSB0 id=1 line=9600,n,8,1\n")))
        << text.toStdString();
    const TargetListRead read = ReadTargetList(text, QStringLiteral("list.txt"));
    ASSERT_TRUE(read.problem.isEmpty()) << read.problem.toStdString();
    EXPECT_EQ(read.targets.size(), 15U);
    EXPECT_EQ(TargetRowsFromList(read.targets, QStringLiteral("19200,e,8,1")), rows);
}

// A row whose IDs cannot be read is written as a '#' comment, so the file still reads without a
// problem but gives no targets for that row.
TEST(TargetListText, KeepsARowWhoseIdsDoNotParseAsAComment) {
    const QString text = TargetListText({Port("/dev/ttyUSB0", "x")});
    EXPECT_TRUE(text.startsWith(u'#')) << text.toStdString();
    const TargetListRead read = ReadTargetList(text, QStringLiteral("list.txt"));
    EXPECT_TRUE(read.problem.isEmpty());
    EXPECT_TRUE(read.targets.empty());
}

// Only neighbours merge: IDs 1 and 2 share port and line; 3 starts a new row because its line
// differs; the TCP entry breaks the run, so 5 does not rejoin 1 and 2 on the same port. Entries
// with no line= take the default passed in.
TEST(TargetRowsFromList, GroupsOnlyNeighboursOnTheSameLinkAndLine) {
    const TargetListRead read =
        ReadTargetList(QStringLiteral("port=/dev/ttyUSB0 id=1\n"
                                      "port=/dev/ttyUSB0 id=2\n"
                                      "port=/dev/ttyUSB0 id=3 line=9600,n,8,1\n"
                                      "tcp=10.0.0.5 id=4\n"
                                      "port=/dev/ttyUSB0 id=5\n"),
                       QStringLiteral("list.txt"));
    ASSERT_TRUE(read.problem.isEmpty());
    const std::vector<TargetRow> rows =
        TargetRowsFromList(read.targets, QStringLiteral("19200,e,8,1"));
    EXPECT_EQ(rows, (std::vector<TargetRow>{Port("/dev/ttyUSB0", "1,2"),
                                            Port("/dev/ttyUSB0", "3", "9600,n,8,1"),
                                            Tcp("10.0.0.5", "4"), Port("/dev/ttyUSB0", "5")}));
}

} // namespace
} // namespace uprovia
