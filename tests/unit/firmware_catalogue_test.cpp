// The device catalogue: model-name prefixes to DeviceTypeCode, in table order, and what each
// kind needs on the link.
#include "firmware/block_layout.h"
#include "firmware/device_catalogue.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>

namespace uprovia {
namespace {

TEST(DeviceCatalogue, HasFortyThreeRowsWithTheirOwnCodes) {
    const auto rows = DeviceCatalogue();
    ASSERT_EQ(rows.size(), 43u);
    QSet<QByteArray> codes;
    QSet<QByteArray> models;
    for (const CatalogueRow& row : rows) {
        const QByteArray code(row.code);
        const QByteArray model(row.model);
        EXPECT_EQ(code.size(), 2) << row.model;
        EXPECT_TRUE(code[0] >= '0' && code[0] <= '9' && code[1] >= '0' && code[1] <= '9');
        EXPECT_GE(model.size(), 5) << row.model;
        EXPECT_LE(model.size(), 12) << row.model;
        codes.insert(code);
        models.insert(model);
    }
    EXPECT_EQ(codes.size(), 43);
    EXPECT_EQ(models.size(), 43);
    EXPECT_STREQ(rows.front().model, "QL300GA2");
    EXPECT_STREQ(rows.back().model, "KT550");
}

// A longer name stands before every shorter name that is its prefix, so each row is reached
// by a header that is exactly its model name.
TEST(DeviceCatalogue, EveryRowIsFoundByItsOwnModelName) {
    for (const CatalogueRow& row : DeviceCatalogue()) {
        EXPECT_EQ(FindCatalogueRow(row.model), &row) << row.model;
        EXPECT_EQ(FindCatalogueRow(QByteArray(row.model) + " V1.0"), &row) << row.model;
    }
}

TEST(DeviceCatalogue, EveryCodeHasABlockLayout) {
    for (const CatalogueRow& row : DeviceCatalogue()) {
        EXPECT_NE(FindBlockLayout(QString::fromLatin1(row.code)), nullptr) << row.code;
    }
}

struct LookupCase {
    const char* header;
    const char* code; // nullptr: no row
};

void PrintTo(const LookupCase& c, std::ostream* out) {
    *out << "header [" << c.header << "]";
}

class CatalogueLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(CatalogueLookup, FirstRowWhoseModelStartsTheHeader) {
    const CatalogueRow* row = FindCatalogueRow(GetParam().header);
    if (GetParam().code == nullptr) {
        EXPECT_EQ(row, nullptr) << GetParam().header << " -> " << (row ? row->model : "");
    } else {
        ASSERT_NE(row, nullptr) << GetParam().header;
        EXPECT_STREQ(row->code, GetParam().code) << GetParam().header;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, CatalogueLookup,
    ::testing::Values(
        // A longer name wins over its prefix; anything else after the prefix gives the short row.
        LookupCase{"QLVXN3", "30"}, LookupCase{"QLVXN3-R1", "43"}, LookupCase{"QLVXN3-R", "30"},
        LookupCase{"QLVXN3-R2 V1.00", "30"}, LookupCase{"QLVXN7-R5", "31"},
        LookupCase{"QLVXN7 V2", "31"}, LookupCase{"QLVXN7-R1 V3", "34"},
        LookupCase{"QLVXN7-R2", "37"}, LookupCase{"QLVXW7-R2", "38"}, LookupCase{"QLVXW7", "32"},
        LookupCase{"QLVXP7-R1", "36"}, LookupCase{"QLVXG7-R1", "51"}, LookupCase{"QLVXG7-R2", "50"},
        LookupCase{"QLVXH8-R1", "57"}, LookupCase{"QLVXH8", "56"}, LookupCase{"QLVXH7-R", "54"},
        // Near misses of other rows.
        LookupCase{"QL310GA-G4", nullptr}, LookupCase{"QL310GA2-G4 V3", "11"},
        LookupCase{"QL310GA-G5 V1", "10"}, LookupCase{"QL300GA", nullptr},
        // Only the model name's length is compared.
        LookupCase{"KT5501", "87"}, LookupCase{"KT550", "87"}, LookupCase{"KT55", nullptr},
        // Family names of the About text are not rows.
        LookupCase{"PWLINK", nullptr}, LookupCase{"PWLINK-V 2.0", "70"},
        LookupCase{"PWLINK-W", "71"}, LookupCase{"PWREP-3", "72"}, LookupCase{"QLLINK V1", "75"},
        LookupCase{"QL920DA-G5KT 1.0", "20"}, LookupCase{"QL920DA-TZKT 1.0", "23"},
        LookupCase{"QLVX468-RZ3", "84"}, LookupCase{"QLVX468-3", nullptr},
        LookupCase{"QLVXCZ-CX 1.0", "42"}, LookupCase{"QLVXJ7-CX 1.0", "40"},
        // Case-sensitive, and the model must start the text.
        LookupCase{"qlvxn7", nullptr}, LookupCase{"Qlvxn7 V1", nullptr},
        LookupCase{"QLVXn7", nullptr}, LookupCase{" QLVXN7", nullptr}, LookupCase{"", nullptr},
        LookupCase{"XQLVXN7", nullptr}));

TEST(CatalogueLookup, ComparesBytesNotTexts) {
    EXPECT_EQ(FindCatalogueRow(QByteArrayView("QLVXN\0"
                                              "7",
                                              7)),
              nullptr);
    const CatalogueRow* row = FindCatalogueRow(QByteArrayView("QLVXN7\xff", 7));
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->code, "31");
}

// Rows 9 to 11 are the only ones with extra settings: no device ID and "115200,n,8,1"; the two
// QLVXCZ rows also lock the line settings.
TEST(DeviceCatalogue, ExtraSettingsBelongToThreeRows) {
    for (const CatalogueRow& row : DeviceCatalogue()) {
        const QByteArray code(row.code);
        const bool extra = code == "40" || code == "41" || code == "42";
        EXPECT_EQ(row.hideDeviceId, extra) << row.model;
        EXPECT_EQ(row.forceLine115200n, extra) << row.model;
        EXPECT_EQ(row.lockLineSettings, code == "41" || code == "42") << row.model;
        if (extra) {
            EXPECT_TRUE(row.serialOnly) << row.model;
        }
    }
    EXPECT_STREQ(kForcedCatalogueLine, "115200,n,8,1");
    const CatalogueRow* cx = FindCatalogueRow("QLVXCZ-CX 1.0");
    ASSERT_NE(cx, nullptr);
    EXPECT_TRUE(cx->hideDeviceId && cx->lockLineSettings && cx->forceLine115200n && cx->serialOnly);
    const CatalogueRow* j7 = FindCatalogueRow("QLVXJ7-CX 1.0");
    ASSERT_NE(j7, nullptr);
    EXPECT_TRUE(j7->hideDeviceId && j7->forceLine115200n && j7->serialOnly);
    EXPECT_FALSE(j7->lockLineSettings);
}

TEST(DeviceCatalogue, TenKindsAlsoTakeTcp) {
    QSet<QByteArray> both;
    for (const CatalogueRow& row : DeviceCatalogue()) {
        if (!row.serialOnly) {
            both.insert(row.code);
        }
    }
    EXPECT_EQ(both, (QSet<QByteArray>{"13", "14", "10", "11", "12", "15", "16", "20", "21", "80"}));
}

} // namespace
} // namespace uprovia
