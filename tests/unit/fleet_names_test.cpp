// Devices with names: name= in a targets list (the rest of the line, or a quoted text), written
// back so that it reads the same, and the list of devices to run again, which keeps a line's
// name and comments beside its result.
#include "fleet/failed_list.h"
#include "fleet/target_list.h"

#include <gtest/gtest.h>

#include <ostream>

namespace uprovia {
namespace {

// One target line and what reading it must give: the name, the trailing comment with its leading
// blanks, and the ID when the line has one.
struct NameCase {
    const char* name;
    const char* line;
    const char* expected;       // the name read
    const char* comment;        // the comment read
    // Left empty, the row expects a line with no ID.
    std::optional<int> id = {}; // the ID read, when the line names one
};

void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.name;
}

class TargetName : public ::testing::TestWithParam<NameCase> {};

TEST_P(TargetName, IsReadWithTheWordsAroundIt) {
    const NameCase& c = GetParam();
    // Every line names /dev/ttyUSB0, so a name that swallowed the port would also fail the port
    // check below.
    const TargetListRead read = ReadTargetList(QString::fromUtf8(c.line), QStringLiteral("t.txt"));
    // Asserting an empty problem first means a parse failure shows its message, rather than
    // failing on the index into an empty target list.
    ASSERT_TRUE(read.problem.isEmpty()) << read.problem.toStdString();
    ASSERT_EQ(read.targets.size(), 1U);
    EXPECT_EQ(read.targets[0].name, QString::fromUtf8(c.expected));
    EXPECT_EQ(read.targets[0].comment, QString::fromUtf8(c.comment));
    EXPECT_EQ(read.targets[0].port, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(read.targets[0].id, c.id);
}

// An unquoted name runs to the end of the line, commas and blanks kept, or up to a comment, whose
// leading blanks go to the comment. Quotes let a name hold # and let a key follow it. name= inside
// a comment is no name, and neither is the name inside line= (the last row). Non-Latin text is
// kept as it is.
INSTANTIATE_TEST_SUITE_P(
    TargetList, TargetName,
    ::testing::Values(
        NameCase{"RestOfTheLine", "port=/dev/ttyUSB0 name=Door 121, east stairs",
                 "Door 121, east stairs", ""},
        NameCase{"RestUpToAComment", "port=/dev/ttyUSB0 id=3 name=Door 121   # since May",
                 "Door 121", "   # since May", 3},
        NameCase{"QuotedWithAHash", "port=/dev/ttyUSB0 name=\"Lobby #2\" id=4  # west", "Lobby #2",
                 "  # west", 4},
        NameCase{"QuotedLast", "port=/dev/ttyUSB0 name=\"Room 7\"", "Room 7", ""},
        NameCase{"NotInAComment", "port=/dev/ttyUSB0   # name=Old", "", "   # name=Old"},
        NameCase{"UnicodeKept", "port=/dev/ttyUSB0 name=东门 3", "东门 3", ""},
        NameCase{"KeyInsideAWordIsNoName", "port=/dev/ttyUSB0 id=5 line=9600,n,8,1", "", "", 5}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TargetList, NameMistakesAreSaidAtTheirLine) {
    const struct {
        const char* line;
        const char* said;
    } cases[] = {
        {"port=/dev/ttyUSB0 name=\"Lobby", "quote does not close"},
        {"port=/dev/ttyUSB0 name=", "\"name\" needs a value"},
        {"port=/dev/ttyUSB0 name=\"\"", "\"name\" needs a value"},
        {"port=/dev/ttyUSB0 name=\"A\" name=\"B\"", "\"name\" is given twice"},
        {"port=/dev/ttyUSB0 name=\"A\"id=3", "without a blank"},
        {"name=Door 4", "give exactly one link"},
    };
    for (const auto& c : cases) {
        const TargetListRead read = ReadTargetList(QString::fromUtf8(c.line), QStringLiteral("t"));
        EXPECT_TRUE(read.targets.empty()) << c.line;
        EXPECT_TRUE(read.problem.startsWith(QStringLiteral("t:1: "))) << c.line;
        EXPECT_TRUE(read.problem.contains(QString::fromUtf8(c.said)))
            << c.line << ": " << read.problem.toStdString();
    }
}

// Every name a window may hold is written so that the list reads it back the same.
TEST(TargetList, NamesWrittenReadBackTheSame) {
    // These names hold quotes, a hash, a leading quote and runs of blanks, to test how the written
    // line quotes a name.
    for (const char* name : {"Door 121", "Lobby #2", "Gate \"B\"", "Gate \"B\" #3", "\"B\" gate",
                             "  spaced   out  ", "东门"}) {
        FleetTarget target;
        target.settings.ComPortName = QStringLiteral("/dev/ttyS1");
        target.settings.ComBaudRate = QStringLiteral("19200,e,8,1");
        target.name = QString::fromUtf8(name);
        const TargetListRead read =
            ReadTargetList(TargetLine(target) + QStringLiteral("  # kept"), QStringLiteral("t"));
        ASSERT_EQ(read.targets.size(), 1U) << name << ": " << read.problem.toStdString();
        // A name that holds a double quote and also a hash, or that starts with a quote, comes
        // back with single quotes in place of the double ones. So Gate "B" #3 reads back as Gate
        // 'B' #3, while Gate "B" keeps its quotes. Blanks are simplified in every case, so "
        // spaced   out  " reads back as "spaced out".
        const bool requoted = target.name.contains(u'"') &&
                              (target.name.contains(u'#') || target.name.startsWith(u'"'));
        const QString expected =
            requoted ? target.name.simplified().replace(u'"', u'\'') : target.name.simplified();
        EXPECT_EQ(read.targets[0].name, expected) << name;
        // The appended comment must come back whole, which shows the written name ends cleanly
        // before it.
        EXPECT_EQ(read.targets[0].comment, QStringLiteral("  # kept")) << name;
    }
    // An absent name gives no word at all, not an empty pair of quotes.
    EXPECT_TRUE(NameWord(QString()).isEmpty());
}

// The list to run again keeps the operator's lines and comments, says each result on a line of
// its own, and written again from a list read back it holds one heading and one result each.
TEST(FailedList, KeepsNamesAndCommentsBesideTheResultAndDoesNotPileUp) {
    // The first line is a comment before any target, so it becomes the first target's linesBefore.
    // The tcp target has neither a name nor a comment.
    const TargetListRead read =
        ReadTargetList(QStringLiteral("# second floor\n"
                                      "port=/dev/ttyUSB0 id=3 name=Door 121   # east stairs\n"
                                      "tcp=10.0.0.5:5003 id=1\n"),
                       QStringLiteral("site.txt"));
    ASSERT_EQ(read.targets.size(), 2U);
    // The targets are built by hand from their link settings. They then take their names,
    // preceding lines and comments from the read, as a run would give them back.
    std::vector<FleetTarget> targets(2);
    targets[0].settings.ComPortName = QStringLiteral("/dev/ttyUSB0");
    targets[0].settings.ComBaudRate = QStringLiteral("19200,e,8,1");
    targets[0].deviceId = 3;
    targets[1].kind = LinkKind::Tcp;
    targets[1].settings.NetIP = QStringLiteral("10.0.0.5");
    targets[1].settings.NetPort = QStringLiteral("5003");
    for (std::size_t index = 0; index < targets.size(); ++index) {
        targets[index].name = read.targets[index].name;
        targets[index].linesBefore = read.targets[index].linesBefore;
        targets[index].comment = read.targets[index].comment;
    }

    const QString text =
        FailedListText(QStringLiteral("uprovia-cli"),
                       {{targets[0], QStringLiteral("Connect device error!\nno loader answered")},
                        {targets[1], QStringLiteral("Not run")}});
    // SkipEmptyParts drops blank lines. The six left are: the heading, the operator's comment, the
    // first result, its target, the second result, and its target.
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << text.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("# targets not upgraded by uprovia-cli, ")));
    EXPECT_EQ(lines[1], QStringLiteral("# second floor"));
    // A result that spans two lines is written as one comment line, with the break shown as a
    // blank, so it cannot spill into a line that is read as a target.
    EXPECT_EQ(lines[2], QStringLiteral("# result: Connect device error! no loader answered"));
    // The name is written quoted, line= comes from ComBaudRate, and the kept comment follows with
    // its own blanks.
    EXPECT_EQ(lines[3], QStringLiteral("port=/dev/ttyUSB0 id=3 line=19200,e,8,1 "
                                       "name=\"Door 121\"   # east stairs"));
    EXPECT_EQ(lines[4], QStringLiteral("# result: Not run"));
    EXPECT_EQ(lines[5], QStringLiteral("tcp=10.0.0.5:5003 id=1"));

    // Read back and written again: the operator's lines once, the new result alone.
    const TargetListRead again = ReadTargetList(text, QStringLiteral("failed.txt"));
    ASSERT_EQ(again.targets.size(), 2U) << again.problem.toStdString();
    // linesBefore and comment now come from the read-back, so they include the old heading and
    // result lines. The second text must still hold one heading, one result and one copy of the
    // operator's comment.
    FleetTarget rerun = targets[0];
    rerun.linesBefore = again.targets[0].linesBefore;
    rerun.comment = again.targets[0].comment;
    const QString second =
        FailedListText(QStringLiteral("uprovia"), {{rerun, QStringLiteral("Verify error!")}});
    EXPECT_EQ(second.count(QStringLiteral("# targets not upgraded")), 1) << second.toStdString();
    EXPECT_EQ(second.count(QStringLiteral("# result: ")), 1) << second.toStdString();
    EXPECT_EQ(second.count(QStringLiteral("# second floor")), 1) << second.toStdString();
    // The new result must sit directly above its target line.
    EXPECT_TRUE(second.contains(QStringLiteral("# result: Verify error!\nport=/dev/ttyUSB0")));

    // With no targets, the text still carries a line saying that every device was upgraded.
    EXPECT_TRUE(FailedListText(QStringLiteral("uprovia"), {})
                    .contains(QStringLiteral("# none: every device was upgraded")));
}

} // namespace
} // namespace uprovia
