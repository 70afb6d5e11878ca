// The .QLB header text: cut at the first zero byte, blanks trimmed, 16 bytes at most, and only
// bytes the file holds.
#include "firmware/device_catalogue.h"
#include "firmware/header.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace uprovia {
namespace {

// Takes the size explicitly so zero bytes inside a literal are kept; QByteArray built from a bare
// char pointer would stop at the first zero.
QByteArray Bytes(const char* text, qsizetype size) {
    return QByteArray(text, size);
}

struct HeaderCase {
    const char* name;
    QByteArray bytes;
    QByteArray text;
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class HeaderTextTable : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTextTable, CutsAtZeroAndTrims) {
    EXPECT_EQ(HeaderText(GetParam().bytes), GetParam().text);
}

// Each row pairs raw header bytes with the text HeaderText must make of them: every byte up to
// 0x20 is trimmed at both ends, while 0x7F, inner blanks, 8-bit bytes and letter case stay, and
// bytes after the sixteenth or after a zero are never looked at.
INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderTextTable,
    ::testing::Values(
        HeaderCase{"version after the model, zero padded", Bytes("QLVXN3-R1 V1.00\0", 16),
                   "QLVXN3-R1 V1.00"},
        HeaderCase{"sixteen non-zero bytes need no terminator", "QLVXN7 V1.234567",
                   "QLVXN7 V1.234567"},
        HeaderCase{"first byte zero", Bytes("\0QLVXN7 V1.0\0\0\0\0", 16), ""},
        HeaderCase{"all zero", QByteArray(16, '\0'), ""},
        HeaderCase{"all blanks", QByteArray(16, ' '), ""},
        HeaderCase{"leading spaces removed", Bytes("  QLVXN7 1.2\0\0\0\0", 16), "QLVXN7 1.2"},
        HeaderCase{"bytes after a zero ignored", Bytes("QLVXW7\0ABCDEFGHI", 16), "QLVXW7"},
        HeaderCase{"every code up to 0x20 trimmed at both ends",
                   Bytes("\x01\t\x1f QLVXN7\x7f\r\n\x0b \x1f", 16), "QLVXN7\x7f"},
        HeaderCase{"inner blanks kept", Bytes("QLVXN7 \t V1\0\0\0\0\0\0", 16), "QLVXN7 \t V1"},
        HeaderCase{"8-bit bytes are not blanks", Bytes("\xb0QLVXN7 \xff\xa0\0\0\0\0\0\0", 16),
                   "\xb0QLVXN7 \xff\xa0"},
        HeaderCase{"case kept", Bytes("qlvxn7 v1\0\0\0\0\0\0\0", 16), "qlvxn7 v1"},
        HeaderCase{"short file: the bytes it holds", "QLVX", "QLVX"},
        HeaderCase{"short file with blanks", " QL ", "QL"},
        HeaderCase{"empty file", QByteArray(), ""},
        HeaderCase{"only the first sixteen bytes count", "QLVXN7 V1.234567890", "QLVXN7 V1.234567"},
        HeaderCase{"image bytes after a full header ignored",
                   Bytes("QLVXN7\0\0\0\0\0\0\0\0\0\0AB", 18), "QLVXN7"}));

TEST(HeaderText, NeverLongerThanTheHeader) {
    // A hundred non-zero bytes give exactly kHeaderSize bytes: the cut to the header's length
    // happens whatever follows, and 'A' is never trimmed.
    EXPECT_EQ(HeaderText(QByteArray(100, 'A')).size(), kHeaderSize);
}

// The header text and the catalogue together, as a file selection uses them.
TEST(HeaderText, FeedsTheCatalogueLookup) {
    // Each pair is header bytes and the catalogue code the resulting text must find, or nullptr
    // for no row; trimmed leading blanks let "  QLVXN7 1.2" reach "31", while a leading zero byte
    // gives an empty text and lower case misses every row.
    const std::pair<QByteArray, const char*> cases[] = {
        {Bytes("QLVXN3-R1 V1.00\0", 16), "43"},
        {Bytes("QLVXN3-R2 V1.00\0", 16), "30"},
        {Bytes("  QLVXN7 1.2\0\0\0\0", 16), "31"},
        {Bytes("QLVXW7\0ABCDEFGHI", 16), "32"},
        {Bytes("\0QLVXN7 V1.0\0\0\0\0", 16), nullptr},
        {Bytes("qlvxn7 V1.0\0\0\0\0\0", 16), nullptr},
        {"QLVX", nullptr},
    };
    for (const auto& [bytes, code] : cases) {
        const CatalogueRow* row = FindCatalogueRow(HeaderText(bytes));
        if (code == nullptr) {
            // The bytes are printed in hex because they may hold zeros and control codes.
            EXPECT_EQ(row, nullptr) << bytes.toHex().constData();
        } else {
            ASSERT_NE(row, nullptr) << bytes.toHex().constData();
            EXPECT_STREQ(row->code, code) << bytes.toHex().constData();
        }
    }
}

struct HeaderFile : ::testing::Test {
    QTemporaryDir dir;

    // Always writes the same file name, truncating it; each test gets a fresh fixture and
    // directory, and the QFile closes on return so the content is on disk before the path is read.
    QString Write(const QByteArray& content) const {
        const QString path = dir.filePath(QStringLiteral("firmware.QLB"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
};

TEST_F(HeaderFile, ReadsOnlyTheHeaderOfAFile) {
    // The 300 'x' bytes stand where the image would be and must not reach the text.
    const QString path = Write(Bytes("QLVXN7 V1.0\0\0\0\0\0", 16) + QByteArray(300, 'x'));
    EXPECT_EQ(ReadHeaderText(path), QByteArray("QLVXN7 V1.0"));
}

TEST_F(HeaderFile, SixteenNonZeroBytesAndAnImage) {
    const QString path = Write(QByteArray("QLVXN7 V1.234567") + QByteArray(64, 'Q'));
    EXPECT_EQ(ReadHeaderText(path), QByteArray("QLVXN7 V1.234567"));
}

TEST_F(HeaderFile, ShortFileGivesTheBytesItHolds) {
    EXPECT_EQ(ReadHeaderText(Write("QLVXN7 ")), QByteArray("QLVXN7"));
}

TEST_F(HeaderFile, EmptyFileGivesAnEmptyText) {
    EXPECT_EQ(ReadHeaderText(Write(QByteArray())), QByteArray());
}

TEST_F(HeaderFile, MissingFileIsAFailure) {
    // A failure is nullopt, kept apart from the empty text an empty file gives.
    EXPECT_EQ(ReadHeaderText(dir.filePath(QStringLiteral("missing.QLB"))), std::nullopt);
}

TEST_F(HeaderFile, DirectoryIsAFailure) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.QLB")));
    EXPECT_EQ(ReadHeaderText(dir.filePath(QStringLiteral("folder.QLB"))), std::nullopt);
}

TEST(ReadHeaderText, ReadErrorIsAFailure) {
    // Opens, but every read fails (nothing is mapped at address 0).
    if (!QFile::exists(QStringLiteral("/proc/self/mem"))) {
        GTEST_SKIP() << "needs /proc/self/mem";
    }
    // The file opens, so this reaches the read failure rather than an open failure.
    EXPECT_EQ(ReadHeaderText(QStringLiteral("/proc/self/mem")), std::nullopt);
}

} // namespace
} // namespace uprovia
