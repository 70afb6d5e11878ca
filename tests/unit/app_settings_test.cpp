/*
 * Checks StationSettings against a store file in a temporary folder. Loading without a file gives
 * fixed defaults and must not create the file, and saved link and language values must read back.
 * Raw INI texts, written byte for byte, show the values being read in a fixed order, with reading
 * stopping at the first value of the wrong type. When the store's folder cannot be made, both
 * saves report failure and loading still gives the defaults.
 */
#include "app/station_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace uprovia {
namespace {

// The store file does not exist until a save or writeRaw creates it.
class StationSettingsTest : public ::testing::Test {
protected:
    QString path() const { return dir_.filePath(QStringLiteral("Uprovia.conf")); }

    // Writing raw text lets a case hold forms a save would never produce, such as an unquoted
    // comma list or @ByteArray(...). The QFile closes at the end of this scope, so the text is
    // complete on disk before any load.
    void writeRaw(const char* iniText) {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(iniText);
    }

    QTemporaryDir dir_;
};

// The expected default values are the ones restated in the comment above kStoredCases.
TEST_F(StationSettingsTest, MissingStoreGivesDefaultsAndIsNotCreated) {
    const StoredSettings stored = StationSettings(path()).LoadSettings();
    EXPECT_EQ(stored.type, 0);
    EXPECT_EQ(stored.linkKind(), LinkKind::Serial);
    EXPECT_EQ(stored.link.ComPortName, QStringLiteral("COM1"));
    EXPECT_EQ(stored.link.ComBaudRate, QStringLiteral("19200,e,8,1"));
    EXPECT_EQ(stored.link.NetIP, QStringLiteral("192.168.1.101"));
    EXPECT_EQ(stored.link.NetPort, QStringLiteral("5003"));
    EXPECT_EQ(stored.languageName, QStringLiteral("English"));
    EXPECT_EQ(stored.languageIndex, 0);
    EXPECT_FALSE(QFileInfo::exists(path()));
}

TEST_F(StationSettingsTest, SavedValuesReadBack) {
    StationSettings settings(path());
    LinkSettings link;
    link.ComPortName = QStringLiteral("ttyUSB0");
    link.ComBaudRate = QStringLiteral("115200,n,8,1");
    link.NetIP = QStringLiteral("127.0.0.1");
    link.NetPort = QStringLiteral("6001");
    // Tcp is stored as type 1, and the Serial save below stores type 0 in the same file.
    ASSERT_TRUE(settings.SaveSettings(LinkKind::Tcp, link));
    ASSERT_TRUE(settings.SaveLanguage(QStringLiteral("ChineseBIG5")));

    const StoredSettings stored = StationSettings(path()).LoadSettings();
    EXPECT_EQ(stored.type, 1);
    EXPECT_EQ(stored.linkKind(), LinkKind::Tcp);
    EXPECT_EQ(stored.link.ComPortName, link.ComPortName);
    EXPECT_EQ(stored.link.ComBaudRate, link.ComBaudRate); // holds commas: must stay one string
    EXPECT_EQ(stored.link.NetIP, link.NetIP);
    EXPECT_EQ(stored.link.NetPort, link.NetPort);
    EXPECT_EQ(stored.languageName, QStringLiteral("ChineseBIG5"));
    // Index 2 for "ChineseBIG5" matches the text table, where LanguageName(kTraditional) gives
    // that name.
    EXPECT_EQ(stored.languageIndex, 2);

    ASSERT_TRUE(settings.SaveSettings(LinkKind::Serial, link));
    EXPECT_EQ(StationSettings(path()).LoadSettings().type, 0);
}

// SaveLanguage must rewrite only the language, so the COM9 written by the earlier SaveSettings
// survives. Loading through the same object that saved must also see both values.
TEST_F(StationSettingsTest, SavingLanguageKeepsTheLinkValues) {
    StationSettings settings(path());
    LinkSettings link;
    link.ComPortName = QStringLiteral("COM9");
    ASSERT_TRUE(settings.SaveSettings(LinkKind::Serial, link));
    ASSERT_TRUE(settings.SaveLanguage(QStringLiteral("ChineseGB")));
    const StoredSettings stored = settings.LoadSettings();
    EXPECT_EQ(stored.link.ComPortName, QStringLiteral("COM9"));
    EXPECT_EQ(stored.languageIndex, 1);
}

// One raw store text with the value it must load for each field. The name field is also the
// parameterized test's name.
struct StoredCase {
    const char* name;
    const char* ini;
    int type;
    const char* baud;
    const char* port;
    const char* ip;
    const char* netPort;
    const char* language;
    int languageIndex;
};

// Printing only the name keeps failure messages short instead of dumping the INI text.
void PrintTo(const StoredCase& c, std::ostream* out) {
    *out << c.name;
}

class StoredValues : public StationSettingsTest,
                     public ::testing::WithParamInterface<StoredCase> {};

// The cases show the read order TYPE, ComBaudRate, ComPortName, NetIP, NetPort, LanguageFlag.
// "TYPE=abc" leaves every field at its default, even the COM3 that follows. An unquoted
// "9600,n,8,1" keeps type 1, which was already read, but drops the port and the language. NetIP as
// @ByteArray keeps the baud and the port read before it. A list for LanguageFlag keeps NetPort
// 6000. TYPE=5 is kept as 5.
TEST_P(StoredValues, ReadInOrderAndStopAtTheFirstWrongType) {
    const StoredCase& c = GetParam();
    writeRaw(c.ini);
    const StoredSettings stored = StationSettings(path()).LoadSettings();
    EXPECT_EQ(stored.type, c.type);
    EXPECT_EQ(stored.link.ComBaudRate, QString::fromUtf8(c.baud));
    EXPECT_EQ(stored.link.ComPortName, QString::fromUtf8(c.port));
    EXPECT_EQ(stored.link.NetIP, QString::fromUtf8(c.ip));
    EXPECT_EQ(stored.link.NetPort, QString::fromUtf8(c.netPort));
    EXPECT_EQ(stored.languageName, QString::fromUtf8(c.language));
    EXPECT_EQ(stored.languageIndex, c.languageIndex);
}

// Defaults: 0, "19200,e,8,1", "COM1", "192.168.1.101", "5003", "English".
const StoredCase kStoredCases[] = {
    {"AllValues",
     "[General]\nTYPE=1\nComBaudRate=\"9600,n,8,1\"\nComPortName=COM3\nNetIP=127.0.0.1\n"
     "NetPort=6000\nLanguageFlag=ChineseGB\n",
     1, "9600,n,8,1", "COM3", "127.0.0.1", "6000", "ChineseGB", 1},
    {"TypeFiveMeansTcp", "[General]\nTYPE=5\n", 5, "19200,e,8,1", "COM1", "192.168.1.101", "5003",
     "English", 0},
    {"MissingValuesKeepDefaults", "[General]\nComPortName=COM7\nLanguageFlag=ChineseBIG5\n", 0,
     "19200,e,8,1", "COM7", "192.168.1.101", "5003", "ChineseBIG5", 2},
    {"UnknownLanguageTextIsKept", "[General]\nLanguageFlag=chinesegb\n", 0, "19200,e,8,1", "COM1",
     "192.168.1.101", "5003", "chinesegb", 0},
    {"TextForTypeAbandonsEverything", "[General]\nTYPE=abc\nComPortName=COM3\n", 0, "19200,e,8,1",
     "COM1", "192.168.1.101", "5003", "English", 0},
    {"FractionForTypeAbandonsEverything", "[General]\nTYPE=1.5\nComPortName=COM3\n", 0,
     "19200,e,8,1", "COM1", "192.168.1.101", "5003", "English", 0},
    {"ListForLineSettingsAbandonsTheRest",
     "[General]\nTYPE=1\nComBaudRate=9600,n,8,1\nComPortName=COM3\nLanguageFlag=ChineseGB\n", 1,
     "19200,e,8,1", "COM1", "192.168.1.101", "5003", "English", 0},
    {"BytesForNetIpKeepWhatWasRead",
     "[General]\nComBaudRate=\"9600,n,8,1\"\nComPortName=COM3\nNetIP=@ByteArray(1.2.3.4)\n"
     "NetPort=6000\nLanguageFlag=ChineseGB\n",
     0, "9600,n,8,1", "COM3", "192.168.1.101", "5003", "English", 0},
    {"NumberForPortIsAString", "[General]\nComPortName=5\nNetPort=6000\n", 0, "19200,e,8,1", "5",
     "192.168.1.101", "6000", "English", 0},
    {"ListForLanguageKeepsTheLinkValues", "[General]\nNetPort=6000\nLanguageFlag=a,b\n", 0,
     "19200,e,8,1", "COM1", "192.168.1.101", "6000", "English", 0},
};

// gtest builds each case's name from its name field, so the names must stay unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Settings, StoredValues, ::testing::ValuesIn(kStoredCases),
                         [](const ::testing::TestParamInfo<StoredCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

// A regular file takes the place the store's folder would need.
TEST_F(StationSettingsTest, StoreThatCannotBeCreatedReportsFailure) {
    // A regular file where the store's folder should be.
    const QString blocker = dir_.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The store path lies under a regular file, so its folder can never be created and no save can
    // write.
    StationSettings settings(blocker + QStringLiteral("/Uprovia.conf"));
    EXPECT_FALSE(settings.SaveSettings(LinkKind::Serial, LinkSettings{}));
    EXPECT_FALSE(settings.SaveLanguage(QStringLiteral("ChineseGB")));
    // Loading after the failed saves still falls back to the default language.
    EXPECT_EQ(settings.LoadSettings().languageName, QStringLiteral("English"));
}

} // namespace
} // namespace uprovia
