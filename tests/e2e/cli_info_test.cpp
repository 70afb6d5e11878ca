// uprovia-cli info and ports, run as a program: output, messages and exit codes.
#include "cli_run.h"
#include "pseudo_terminal.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace uprovia {
namespace {

using testing::CliRun;
using testing::RunCli;

QByteArray Header(const char* text) {
    QByteArray header(text);
    header.resize(16, '\0');
    return header;
}

struct CliInfo : ::testing::Test {
    QTemporaryDir dir;

    QString Write(const QString& name, const QByteArray& content) const {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
};

// The whole stdout is compared byte for byte, so key order, compact spacing and the single
// trailing newline are all fixed. The 130 image bytes make three 64-byte blocks: 64 + 64 + 2, with
// the partial last block counted as a block.
TEST_F(CliInfo, JsonIsOneObjectWithTheKindAndItsBlocks) {
    // The 11-character header text is padded with NULs to 16 bytes, and the output shows it
    // without that padding.
    const QString path =
        Write(QStringLiteral("n7.QLB"), Header("QLVXN7 V1.0") + QByteArray(130, '\x12'));
    const CliRun run = RunCli({QStringLiteral("info"), path, QStringLiteral("--json")});
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(run.out, "{\"header\":\"QLVXN7 V1.0\",\"code\":\"31\",\"model\":\"QLVXN7\","
                       "\"links\":\"serial\",\"block_size\":64,\"max_blocks\":513,"
                       "\"block_count\":3}\n");
    EXPECT_TRUE(run.err.isEmpty()) << run.err.constData();
}

TEST_F(CliInfo, JsonForAKindThatAlsoTakesTcp) {
    // The text is exactly 16 bytes, so it has no NUL padding, and its two leading spaces are gone
    // from the expected "header". The 100000 image bytes would be 1563 blocks of 64, but
    // "block_count" equals "max_blocks" (984), so the count is capped at the kind's largest image.
    const QString path =
        Write(QStringLiteral("kt.QLB"), Header("  QL920DA-G5KT 1") + QByteArray(100000, '\x12'));
    // "--json" comes before the file here, so the option is accepted on either side of the path.
    const CliRun run = RunCli({QStringLiteral("info"), QStringLiteral("--json"), path});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QJsonObject info = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(info.value(QStringLiteral("header")).toString(), QStringLiteral("QL920DA-G5KT 1"));
    EXPECT_EQ(info.value(QStringLiteral("code")).toString(), QStringLiteral("20"));
    EXPECT_EQ(info.value(QStringLiteral("model")).toString(), QStringLiteral("QL920DA-G5KT"));
    EXPECT_EQ(info.value(QStringLiteral("links")).toString(), QStringLiteral("serial+tcp"));
    EXPECT_EQ(info.value(QStringLiteral("block_size")).toInt(), 64);
    EXPECT_EQ(info.value(QStringLiteral("max_blocks")).toInt(), 984);
    EXPECT_EQ(info.value(QStringLiteral("block_count")).toInt(), 984);
}

TEST_F(CliInfo, JsonTextsAreEscaped) {
    // The hex escape \xe9 stops at the closing quote of the literal. The expectation reads that
    // byte as Latin-1 and has no trailing tab, so the quotes and backslash must survive JSON
    // escaping while the tab is dropped from the end.
    const QString path =
        Write(QStringLiteral("q.QLB"), Header("KT550 \"v\\1\"\xe9\t") + QByteArray(64, '\x12'));
    const CliRun run = RunCli({QStringLiteral("info"), path, QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    QJsonParseError error{};
    const QJsonObject info = QJsonDocument::fromJson(run.out, &error).object();
    // The parse is checked before any field, so badly escaped output fails here with the raw bytes
    // printed, not as a confusing empty value.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.constData();
    EXPECT_EQ(info.value(QStringLiteral("header")).toString(),
              QString::fromLatin1("KT550 \"v\\1\"\xe9"));
    EXPECT_EQ(info.value(QStringLiteral("code")).toString(), QStringLiteral("87"));
}

TEST_F(CliInfo, ReadableFormNamesEveryField) {
    const QString path =
        Write(QStringLiteral("cz.QLB"), Header("QLVXCZ-CX 1.0") + QByteArray(200, '\x12'));
    const CliRun run = RunCli({QStringLiteral("info"), path});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QString out = QString::fromUtf8(run.out);
    // Each label is padded to the same column, and the spacing is part of the match. The 200 image
    // bytes give four blocks: three whole blocks and 8 bytes.
    for (const char* line :
         {"header:      QLVXCZ-CX 1.0", "model:       QLVXCZ-CX", "code:        42",
          "links:       serial only", "line:        115200,n,8,1 (fixed)", "block size:  64",
          "max blocks:  436", "block count: 4"}) {
        EXPECT_TRUE(out.contains(QLatin1StringView(line))) << line << "\n" << run.out.constData();
    }
    // The readable form also echoes the file's path, which the JSON form does not carry.
    EXPECT_TRUE(out.contains(path));
}

// A header is outside text: its control characters are shown, not obeyed by the terminal.
TEST_F(CliInfo, ReadableFormEscapesControlCharactersInTheHeader) {
    const QString path =
        Write(QStringLiteral("esc.QLB"), Header("QLVXN7\x1B]0;x\x07y") + QByteArray(64, '\x12'));
    const CliRun run = RunCli({QStringLiteral("info"), path});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // ESC and BEL are expected as the four-character text escapes \x1B and \x07, and the next
    // check makes sure no raw ESC byte reaches stdout.
    EXPECT_TRUE(run.out.contains("header:      QLVXN7\\x1B]0;x\\x07y\n")) << run.out.constData();
    EXPECT_FALSE(run.out.contains('\x1B'));
}

// Each case is one image file run through the readable form. The case name doubles as the gtest
// test name.
struct UnsentCase {
    const char* name;
    QByteArray content;
    const char* line; // nullptr: every image byte is sent
};

// gtest finds this overload by argument-dependent lookup and prints only the case name in failure
// messages, not the whole byte array.
void PrintTo(const UnsentCase& c, std::ostream* out) {
    *out << c.name;
}

class CliInfoUnsent : public CliInfo, public ::testing::WithParamInterface<UnsentCase> {};

TEST_P(CliInfoUnsent, ReadableFormNamesImageBytesThatAreNeverSent) {
    const UnsentCase& c = GetParam();
    const CliRun run = RunCli({QStringLiteral("info"), Write(QStringLiteral("u.QLB"), c.content)});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QString out = QString::fromUtf8(run.out);
    // With no expected line, the check is only that the "not sent:" label is absent anywhere in
    // the output.
    if (c.line == nullptr) {
        EXPECT_FALSE(out.contains(QStringLiteral("not sent:"))) << run.out.constData();
    } else {
        EXPECT_TRUE(out.contains(QLatin1StringView(c.line))) << run.out.constData();
    }
}

INSTANTIATE_TEST_SUITE_P(
    CliInfo, CliInfoUnsent,
    ::testing::Values(
        UnsentCase{"PartialBlockOfAWholeBlocksKind", Header("QLVX468-3K") + QByteArray(130, 'x'),
                   "not sent:    2 bytes after block 2 (a partial last block is never sent)"},
        UnsentCase{"PastTheLargestImage", Header("QLVXN7 V1") + QByteArray(64 * 513 + 9, 'x'),
                   "not sent:    9 bytes after block 513 (beyond the kind's largest image)"},
        UnsentCase{"PartialBlockThatIsSent", Header("QLVXN7 V1") + QByteArray(130, 'x'), nullptr},
        UnsentCase{"WholeBlocksOnly", Header("QLVX468-3K") + QByteArray(128, 'x'), nullptr}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct FailureCase {
    const char* name;
    QByteArray content; // written to the file unless the case makes its own path
    const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class CliInfoFailure : public CliInfo, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CliInfoFailure, ExitsWithFirmwareFileError) {
    // Every failure case goes through "--json" to show that a failing file prints nothing on
    // stdout, not even an error object. The message and the path go to stderr, with exit code 3.
    const QString path = Write(QStringLiteral("f.QLB"), GetParam().content);
    const CliRun run = RunCli({QStringLiteral("info"), path, QStringLiteral("--json")});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.constData();
    EXPECT_TRUE(run.err.contains(GetParam().message)) << run.err.constData();
    EXPECT_TRUE(run.err.contains(path.toUtf8())) << run.err.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Files, CliInfoFailure,
    ::testing::Values(
        FailureCase{"unknown model", Header("qlvxn7 V1.0") + QByteArray(64, 'x'),
                    "unknown model: the header text \"qlvxn7 V1.0\" begins with no model name "
                    "of the device catalogue"},
        FailureCase{"family name only", Header("PWLINK 2") + QByteArray(64, 'x'),
                    "header text \"PWLINK 2\""},
        FailureCase{"empty header", QByteArray(80, '\0'), "header text \"\""},
        FailureCase{"header only", Header("QLVXN7 V1.0"),
                    "no image bytes after the 16-byte header"},
        FailureCase{"shorter than the header", QByteArray("QLVXN7"), "no image bytes"},
        FailureCase{"whole-blocks kind under one block", Header("QLVX468-3K") + QByteArray(63, 'x'),
                    "shorter than one 64-byte block"},
        FailureCase{"control characters in the header",
                    Header("ql\x1B[2J\x9B"
                           "1m") +
                        QByteArray(64, 'x'),
                    "header text \"ql\\x1B[2J\\x9B1m\""}),
    [](const ::testing::TestParamInfo<FailureCase>& param) {
        // gtest test names must be identifiers, so spaces and hyphens in the case names become
        // underscores. For example, "whole-blocks kind under one block" becomes
        // "whole_blocks_kind_under_one_block".
        QByteArray name = param.param.name;
        name.replace(' ', '_').replace('-', '_');
        return name.toStdString();
    });

TEST_F(CliInfo, MissingFile) {
    const CliRun run = RunCli({QStringLiteral("info"), dir.filePath(QStringLiteral("none.QLB"))});
    EXPECT_EQ(run.exitCode, 3);
    // A missing file shares exit code 3 with the content errors above and differs from them only
    // in the message.
    EXPECT_TRUE(run.err.contains("no such file")) << run.err.constData();
}

TEST_F(CliInfo, Directory) {
    // A directory with the firmware suffix checks that the name alone does not make it count as a
    // file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("d.QLB")));
    const CliRun run = RunCli({QStringLiteral("info"), dir.filePath(QStringLiteral("d.QLB"))});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.err.contains("is a directory")) << run.err.constData();
}

TEST_F(CliInfo, UnreadableFile) {
    // Opens, but every read fails.
    if (!QFile::exists(QStringLiteral("/proc/self/mem"))) {
        // On a system without procfs there is no file that opens but cannot be read, so the test
        // is skipped rather than failed.
        GTEST_SKIP() << "needs /proc/self/mem";
    }
    // "self" resolves in the CLI process that opens the path, not in the test.
    const CliRun run = RunCli({QStringLiteral("info"), QStringLiteral("/proc/self/mem")});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.err.contains("cannot be opened or read")) << run.err.constData();
}

TEST(CliUsage, ErrorsExitWithTwo) {
    // Each list is a usage error the program must reject before doing any work. The cases cover no
    // arguments, an unknown subcommand, a missing file, a second file, an unknown option, an extra
    // argument to "ports", and "--json" placed before the subcommand it belongs to.
    const QStringList cases[] = {
        {},
        {QStringLiteral("nonsense")},
        {QStringLiteral("info")},
        {QStringLiteral("info"), QStringLiteral("a.QLB"), QStringLiteral("b.QLB")},
        {QStringLiteral("info"), QStringLiteral("a.QLB"), QStringLiteral("--bogus")},
        {QStringLiteral("ports"), QStringLiteral("extra")},
        {QStringLiteral("--json"), QStringLiteral("info"), QStringLiteral("a.QLB")},
    };
    for (const QStringList& arguments : cases) {
        const CliRun run = RunCli(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << arguments.join(u' ').toStdString();
        // Usage errors are prefixed with the program name on stderr, and stdout stays empty.
        EXPECT_TRUE(run.err.contains("uprovia-cli: ")) << arguments.join(u' ').toStdString();
    }
}

TEST(CliUsage, HelpListsSubcommandsAndOptions) {
    const CliRun overview = RunCli({QStringLiteral("--help")});
    EXPECT_EQ(overview.exitCode, 0);
    EXPECT_TRUE(overview.out.contains("info")) << overview.out.constData();
    EXPECT_TRUE(overview.out.contains("ports")) << overview.out.constData();

    // Help is per subcommand, and asking for it still exits 0.
    const CliRun info = RunCli({QStringLiteral("info"), QStringLiteral("--help")});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_TRUE(info.out.contains("--json")) << info.out.constData();
    EXPECT_TRUE(info.out.contains("FILE")) << info.out.constData();

    const CliRun ports = RunCli({QStringLiteral("ports"), QStringLiteral("--help")});
    EXPECT_EQ(ports.exitCode, 0);
    EXPECT_TRUE(ports.out.contains("JSON Lines")) << ports.out.constData();
}

QString SourceText(const char* relativePath) {
    // UPROVIA_SOURCE_DIR must expand to a string literal, because it is joined to "/" by literal
    // concatenation at compile time.
    QFile file(QStringLiteral(UPROVIA_SOURCE_DIR "/") + QString::fromLatin1(relativePath));
    // EXPECT, not ASSERT, is used here, so an unreadable file yields an empty string and every
    // later contains check on it fails with its own option name.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relativePath;
    return QString::fromUtf8(file.readAll());
}

// The manual page and docs/cli.md describe what --help offers: an option added to the program
// and not to them is caught here. The overview names every exit code the program can end with.
TEST(CliUsage, EveryOptionOfTheHelpIsInTheManualPageAndTheGuide) {
    const QString manual = SourceText("packaging/man/uprovia-cli.1.in");
    const QString guide = SourceText("docs/cli.md");
    // The first character must be a lowercase letter or digit, so a bare "--" or a dashed rule
    // line in the help is not taken as an option.
    static const QRegularExpression option(QStringLiteral("(--[a-z0-9][a-z0-9-]*)"));
    // The options are read from each subcommand's own help, so a new option needs no change to
    // this list, but a new subcommand does.
    for (const char* subcommand : {"info", "ports", "connect", "upgrade"}) {
        const CliRun help = RunCli({QString::fromLatin1(subcommand), QStringLiteral("--help")});
        ASSERT_EQ(help.exitCode, 0) << subcommand;
        QStringList options;
        for (const QRegularExpressionMatch& match :
             option.globalMatch(QString::fromUtf8(help.out))) {
            options << match.captured(1);
        }
        ASSERT_FALSE(options.isEmpty()) << subcommand;
        for (const QString& name : options) {
            QString inManual = name;
            // roff source writes hyphens as \-, so for example "--by-id" is searched as
            // \-\-by\-id.
            inManual.replace(u'-', QStringLiteral("\\-"));
            EXPECT_TRUE(manual.contains(inManual)) << subcommand << ": " << name.toStdString();
            // A backtick or a space before the name stops a longer option such as "--json-x" from
            // vouching for "--json", though it does not stop the reverse.
            EXPECT_TRUE(guide.contains(QStringLiteral("`") + name) ||
                        guide.contains(QStringLiteral(" ") + name))
                << subcommand << ": " << name.toStdString();
        }
    }
    const CliRun overview = RunCli({QStringLiteral("--help")});
    // The pattern is a word boundary, the number, then a space. "\b0 " therefore finds a
    // standalone 0 but not the 0 of "130 ", because the 3 in front is a word character.
    for (const int exit : {0, 2, 3, 4, 5, 6, 7, 8, 9, 130}) {
        EXPECT_TRUE(QString::fromUtf8(overview.out)
                        .contains(QRegularExpression(QStringLiteral("\\b%1 ").arg(exit))))
            << "exit " << exit << " in " << overview.out.constData();
    }
}

TEST(CliPorts, ListsPortsAsJsonLines) {
    const CliRun run = RunCli({QStringLiteral("ports"), QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.constData();
    // Splitting after the final newline leaves one empty element, which is skipped. The same skip
    // allows empty output on a machine with no ports.
    for (const QByteArray& line : run.out.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.constData();
        ASSERT_TRUE(document.isObject()) << line.constData();
        const QJsonObject port = document.object();
        EXPECT_FALSE(port.value(QStringLiteral("name")).toString().isEmpty()) << line.constData();
        // Only "name" must be non-empty; "location" and "description" only need to be strings, and
        // "by_id" an array, even when empty.
        EXPECT_TRUE(port.value(QStringLiteral("location")).isString()) << line.constData();
        EXPECT_TRUE(port.value(QStringLiteral("by_id")).isArray()) << line.constData();
        EXPECT_TRUE(port.value(QStringLiteral("description")).isString()) << line.constData();
    }
    EXPECT_TRUE(run.out.isEmpty() || run.out.endsWith('\n'));
}

TEST(CliPorts, ReadableListHasOneLinePerPort) {
    // Both runs read the live port list. The line counts match only if no port appears or
    // disappears between them.
    const CliRun json = RunCli({QStringLiteral("ports"), QStringLiteral("--json")});
    const CliRun text = RunCli({QStringLiteral("ports")});
    ASSERT_EQ(text.exitCode, 0) << text.err.constData();
    EXPECT_EQ(text.out.count('\n'), json.out.count('\n'));
}

// A by-id folder of our own: a stable name for a pseudo-terminal, which the system does not
// list as a serial port, so the link alone brings it in.
TEST(CliPorts, StableNamesFromTheByIdFolder) {
    // The pseudo-terminal stays open for the whole test, so the link made to its slave path points
    // at an existing device while the CLI runs.
    const testing::PseudoTerminal pty;
    ASSERT_TRUE(pty.valid());
    const QTemporaryDir byId;
    ASSERT_TRUE(byId.isValid());
    const QString stable = byId.filePath(QStringLiteral("usb-Test_Adapter_42-if00-port0"));
    ASSERT_TRUE(QFile::link(pty.slavePath(), stable));
    // This relative link is left dangling on purpose: the folder has a stale entry that must not
    // turn into a port.
    ASSERT_TRUE(QFile::link(QStringLiteral("../gone/ttyUSB9"),
                            byId.filePath(QStringLiteral("usb-Unplugged-if00-port0"))));
    const QString ptyName = pty.slavePath().mid(5); // what --port takes: pts/N

    // "--by-id" points the scan at the temporary folder, so only the two links made above can give
    // a port stable names.
    const CliRun json = RunCli({QStringLiteral("ports"), QStringLiteral("--json"),
                                QStringLiteral("--by-id"), byId.path()});
    ASSERT_EQ(json.exitCode, 0) << json.err.constData();
    QList<QJsonObject> withStableNames;
    for (const QJsonObject& port : testing::JsonEvents(json.out)) {
        if (!port.value(QStringLiteral("by_id")).toArray().isEmpty()) {
            withStableNames.append(port);
        }
    }
    // Exactly one port may carry names. If the dangling link had produced an entry, or the pty had
    // not been matched, this count would differ.
    ASSERT_EQ(withStableNames.size(), 1) << json.out.constData();
    EXPECT_EQ(withStableNames.first().value(QStringLiteral("name")).toString(), ptyName);
    EXPECT_EQ(withStableNames.first().value(QStringLiteral("location")).toString(),
              pty.slavePath());
    EXPECT_EQ(withStableNames.first().value(QStringLiteral("by_id")).toArray(), QJsonArray{stable});

    const CliRun text = RunCli({QStringLiteral("ports"), QStringLiteral("--by-id"), byId.path()});
    ASSERT_EQ(text.exitCode, 0) << text.err.constData();
    // The expected line is name, location, stable link, in that order. simplified() below makes
    // the comparison ignore how wide the padding between them is.
    const QString expectedLine = QStringLiteral("%1  %2  %3").arg(ptyName, pty.slavePath(), stable);
    bool found = false;
    for (const QByteArray& line : text.out.split('\n')) {
        // Other ports widen the columns; the pty's line holds the three in this order.
        found = found || QString::fromUtf8(line).simplified() == expectedLine.simplified();
    }
    EXPECT_TRUE(found) << text.out.constData();
    // The dangling link's file name must not appear in the readable list either.
    EXPECT_FALSE(text.out.contains("Unplugged")) << "a link to nothing names no port";
}

} // namespace
} // namespace uprovia
