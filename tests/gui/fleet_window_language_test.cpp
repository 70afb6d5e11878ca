// The several-devices window speaks the operator's language beside its rows too: a step's
// detail in the station's words of the window's language with the device's bytes as they came,
// advice on a device a stopped shared line left behind, and a targets file's wrong lines.
#include "fleet_window_fixture.h"

#include "window/fleet_cells.h"

#include <QRegularExpression>

namespace {

namespace devsim = uprovia::devsim;

// The device table's column holding a step's detail.
constexpr int kDetail = fleet_cells::kDeviceDetail;

// The quoted parts of a detail: what the device sent, the model, the command.
QStringList Quoted(const QString& detail) {
    // Matches a double-quoted run in which a backslash escapes the next character, so "a\"b" stays
    // one part.
    static const QRegularExpression quoted(QStringLiteral(R"("(?:[^"\\]|\\.)*")"));
    QStringList parts;
    // globalMatch yields non-overlapping matches left to right, so the parts keep the detail's
    // order.
    for (auto match = quoted.globalMatch(detail); match.hasNext();) {
        parts << match.next().captured();
    }
    return parts;
}

TEST_F(FleetWindowTest, DetailsBesideTheRowsAreInTheWindowsLanguage) {
    open();
    selectFirmware("QLVXG7    V1", 64 * 3);
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("50");
    options.bus = {1, 2, 3};
    // Only ID 2 of the three on the bus gets a corrupt fault; the test expects its read-back to
    // differ.
    options.faultsOf(2).corrupt = {1};
    devsim::DevsimServer& line = startDevice(options);
    fleet().setTargetRows({portRow(line.slavePath(), "1-3")});
    ASSERT_TRUE(runUntilEnd("btnStart"));
    // The run's stored detail for index 1 is read once here; the cell is reread after each
    // language change below.
    ASSERT_TRUE(fleet().lastRuns()[1].upgrade.has_value());
    const QString english = fleet().lastRuns()[1].upgrade->detail;
    ASSERT_TRUE(english.contains(QStringLiteral("reads back different"))) << english.toStdString();
    const QStringList sent = Quoted(english);
    // The two quoted parts are what the device was expected to send and what it sent; each must
    // appear unchanged in every language.
    ASSERT_EQ(sent.size(), 2) << english.toStdString(); // expected "...", got "..."

    struct Case {
        int language;
        const char* verifyWords; // the station's words for the read-back
    };
    // English comes last, so the exact check after the loop sees English text.
    for (const Case& shown :
         {Case{uprovia::kSimplified, "读回不同"}, Case{uprovia::kTraditional, "讀回不同"},
          Case{uprovia::kEnglish, "reads back different"}}) {
        fleet().setLanguage(shown.language);
        const QString verify = cell(1, kDetail);
        EXPECT_TRUE(verify.contains(QString::fromUtf8(shown.verifyWords)))
            << shown.language << ": " << verify.toStdString();
        for (const QString& bytes : sent) {
            EXPECT_TRUE(verify.contains(bytes)) << shown.language << ": " << verify.toStdString();
        }
        // In the Chinese cells no English words of the detail may be left.
        if (shown.language != uprovia::kEnglish) {
            EXPECT_FALSE(verify.contains(QStringLiteral("block"))) << verify.toStdString();
            EXPECT_FALSE(verify.contains(QStringLiteral("expected"))) << verify.toStdString();
        }
        // Row 2's detail must be the loader advice of the language shown, with 2 filled in.
        EXPECT_EQ(cell(2, kDetail),
                  uprovia::TextTable(uprovia::kRowFleetMayBeInLoader, shown.language).arg(2));
    }
    EXPECT_EQ(cell(2, kDetail).toStdString(),
              "ID 2 may still be in its loader: run it again on its own, or power it off and on");
}

TEST_F(FleetWindowTest, ARefusedRowSaysWhyInTheWindowsLanguage) {
    open();
    selectFirmware("QLVXN7    V1", 64);
    // Two IDs on one serial row get a refusal in the problem column before any run.
    fleet().setTargetRows({portRow(QStringLiteral("/dev/ttyUSB0"), "1,2")});
    auto* targets = child<QTableWidget>("tblTargets");
    const QString english = targets->item(0, fleet_cells::kTargetProblem)->text();
    EXPECT_TRUE(english.contains(QStringLiteral("cannot share a line"))) << english.toStdString();
    for (const auto& [language, words] : {std::pair{uprovia::kSimplified, "不能共用线路"},
                                          std::pair{uprovia::kTraditional, "不能共用線路"}}) {
        fleet().setLanguage(language);
        const QString why = targets->item(0, fleet_cells::kTargetProblem)->text();
        EXPECT_TRUE(why.contains(QString::fromUtf8(words))) << why.toStdString();
        // The cell's tooltip carries the same text as the cell.
        EXPECT_EQ(targets->item(0, fleet_cells::kTargetProblem)->toolTip(), why);
    }
    // Back in English, the first text returns unchanged.
    fleet().setLanguage(uprovia::kEnglish);
    EXPECT_EQ(targets->item(0, fleet_cells::kTargetProblem)->text(), english);
}

TEST_F(FleetWindowTest, ATargetsFilesWrongLinesAreSaidInTheWindowsLanguage) {
    open();
    const QString list = dir_.filePath(QStringLiteral("floor.txt"));
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Four wrong lines: an ID over 9999, the unknown key "prot", a line setting that is not one,
    // and a name whose quote never closes.
    file.write("port=/dev/ttyUSB0 id=12345\nprot=x\nport=/dev/ttyUSB1 line=fast\n"
               "port=/dev/ttyUSB2 name=\"Lobby\n");
    file.close();
    for (const int language : {uprovia::kSimplified, uprovia::kTraditional}) {
        fleet().setLanguage(language);
        EXPECT_FALSE(fleet().importTargets(list));
        const QStringList said = child<QLabel>("lblFleetNote")->text().split(u'\n');
        // The note holds one line per wrong line of the file.
        ASSERT_EQ(said.size(), 4) << said.join(u'|').toStdString();
        const char* words[][3] = {
            {"", "不是 0 至 9999 的数字", "不是 0 至 9999 的數字"},
            {"", "不认识的键 \"prot\"", "不認識的鍵 \"prot\""},
            {"", "\"fast\" 不是像 19200,e,8,1 的线路设定",
             "\"fast\" 不是像 19200,e,8,1 的線路設定"},
            {"", "名称的引号没有结束: name=\"...\"", "名稱的引號沒有結束: name=\"...\""}};
        for (int line = 0; line < 4; ++line) {
            // Each note line starts with the file's path and the 1-based line number, so "prot=x"
            // is reported after "floor.txt:2: ".
            EXPECT_TRUE(said[line].startsWith(list + QStringLiteral(":%1: ").arg(line + 1)))
                << said[line].toStdString();
            EXPECT_TRUE(said[line].contains(QString::fromUtf8(words[line][language])))
                << said[line].toStdString();
        }
    }
}

} // namespace
