/*
 * Checks the TextTable lookup by row and language column. Every cell in range must be non-empty
 * and any index outside the table gives an empty string. Sample cells must equal their UTF-8
 * literals, and each language name must map back to its index while any other spelling falls back
 * to English.
 */
#include "station/text_table.h"

#include <gtest/gtest.h>

namespace uprovia {
namespace {

TEST(TextTable, EveryRowHasATextInEveryLanguage) {
    // The failure message names the empty cell as row/language.
    for (int row = 0; row < kTextRows; ++row) {
        for (int language = 0; language < kLanguageCount; ++language) {
            EXPECT_FALSE(TextTable(row, language).isEmpty()) << row << "/" << language;
        }
    }
}

// Each bound is probed just outside on both sides, so valid rows are 0 to kTextRows-1 and valid
// languages are 0 to kLanguageCount-1.
TEST(TextTable, OutsideTheTableIsEmpty) {
    EXPECT_TRUE(TextTable(-1, kEnglish).isEmpty());
    EXPECT_TRUE(TextTable(kTextRows, kEnglish).isEmpty());
    EXPECT_TRUE(TextTable(1, -1).isEmpty());
    EXPECT_TRUE(TextTable(1, kLanguageCount).isEmpty());
}

struct Sample {
    int row;
    int language;
    // The text is compared after QString::fromUtf8, so the bytes must be UTF-8 whatever the
    // column's language.
    const char* text; // UTF-8
};

// Rows the window and the steps show, in each column, including the multi-byte texts whose
// encoding a wrong source charset would break.
TEST(TextTable, SampleRowsReadExactly) {
    // The samples cover all three columns.
    const Sample samples[] = {
        {0, kTraditional, "Uprovia D0580"},
        {1, kEnglish, "Select firmware file"},
        {1, kSimplified, "选择韧体档案"},
        {8, kEnglish, "&English"},
        {8, kSimplified, "&Simplified Chinese(简体)"},
        {8, kTraditional, "&Traditional Chinese(繁體)"},
        {9, kEnglish, "Load firmware file error!"},
        {12, kTraditional, "連線裝置中 ..."},
        {28, kSimplified, "2. 连线装置(&C)"},
        {35, kSimplified, "连接阜:"},
        {36, kEnglish, "Note !"},
        {37, kEnglish,
         "Upgrading the firmware of the Product will lost some data on the Product. To ensure "
         "data security, it is recommended that you back up your data before update."},
        {37, kTraditional,
         "注意：更新產品韌體會影響產品上的部分資料，為確保資料安全，建議您在更新韌體前先備份您"
         "的資料。"},
        {39, kEnglish, "Wait for the step to end"},
        {39, kSimplified, "请等待步骤结束"},
        {39, kTraditional, "請等待步驟結束"},
        {40, kEnglish, "The record of this step could not be written to the report file!"},
        {40, kSimplified, "此步骤的记录无法写入报告文件！"},
        {40, kTraditional, "此步驟的記錄無法寫入報告檔案！"},
        {38, kSimplified,
         "本更新软体支援: QL310GA, QL300GA, QL920DA, QLVXN7, QLVXP7, QLVXW7, QLVXG7, QLVXH7, "
         "QLVXH8, PWLINK, PWREP, QLVXJ7-CX。"},
    };
    // A mismatch reports its row and language.
    for (const Sample& sample : samples) {
        EXPECT_EQ(TextTable(sample.row, sample.language), QString::fromUtf8(sample.text))
            << "row " << sample.row << " language " << sample.language;
    }
}

TEST(TextTable, LanguageNamesMapBackToTheirIndex) {
    EXPECT_EQ(LanguageName(kEnglish), QStringLiteral("English"));
    EXPECT_EQ(LanguageName(kSimplified), QStringLiteral("ChineseGB"));
    EXPECT_EQ(LanguageName(kTraditional), QStringLiteral("ChineseBIG5"));
    // A round trip for every index: the name for an index must lead back to that same index.
    for (int language = 0; language < kLanguageCount; ++language) {
        EXPECT_EQ(LanguageIndexFromName(LanguageName(language)), language);
    }
}

// Matching is exact: a different case, a trailing space, an empty name and an unknown name all
// give kEnglish.
TEST(TextTable, UnknownOrDifferentlyCasedNamesGiveEnglish) {
    for (const char* name : {"chinesegb", "CHINESEBIG5", "", "ChineseGB ", "French"}) {
        EXPECT_EQ(LanguageIndexFromName(QString::fromUtf8(name)), kEnglish) << name;
    }
}

} // namespace
} // namespace uprovia
