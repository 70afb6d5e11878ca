// Each device kind's facts live in several tables, one per step; every kind of the catalogue
// must stand in exactly one row of each, and the rows must agree where they overlap.
#include "commands/command_text.h"
#include "kinds/kind_profile.h"

#include <QByteArrayList>
#include <QString>

#include <gtest/gtest.h>

namespace uprovia {
namespace {

// Splits a table's kind list at each single space. A doubled or trailing space would therefore put
// an empty code in the row.
QByteArrayList KindsOf(const char* kinds) {
    return QByteArray(kinds).split(' ');
}

// Layout rows keep their codes in a fixed array where unused slots are null. Those slots are
// skipped, so the list holds only real kinds.
QByteArrayList KindsOf(const LayoutRow& row) {
    QByteArrayList kinds;
    for (const char* code : row.codes) {
        if (code != nullptr) {
            kinds << code;
        }
    }
    return kinds;
}

// The kinds of every row of each table, one list per row.
struct TableKinds {
    // Table name, used only in failure messages.
    const char* table;
    QList<QByteArrayList> rows;
};

// Gathers the four tables into one shape so that each check below walks them the same way.
QList<TableKinds> AllTables() {
    TableKinds layouts{"block layouts", {}};
    for (const LayoutRow& row : LayoutRows()) {
        layouts.rows << KindsOf(row);
    }
    TableKinds loaders{"loader groups", {}};
    for (const LoaderGroup& group : LoaderGroups()) {
        loaders.rows << KindsOf(group.kinds);
    }
    TableKinds identify{"identification rows", {}};
    for (const IdentifyRow& row : IdentifyRows()) {
        identify.rows << KindsOf(row.kinds);
    }
    TableKinds phases{"phase rows", {}};
    for (const PhaseRow& row : PhaseRows()) {
        phases.rows << KindsOf(row.kinds);
    }
    return {layouts, loaders, identify, phases};
}

TEST(KindTables, EveryCatalogueKindStandsInExactlyOneRowOfEachTable) {
    const QList<TableKinds> tables = AllTables();
    for (const CatalogueRow& kind : DeviceCatalogue()) {
        for (const TableKinds& table : tables) {
            // count adds every occurrence, so a kind listed twice in one row fails just as a kind
            // listed in two rows does.
            int rows = 0;
            for (const QByteArrayList& row : table.rows) {
                rows += static_cast<int>(row.count(QByteArray(kind.code)));
            }
            EXPECT_EQ(rows, 1) << "kind " << kind.code << " in the " << table.table;
        }
    }
}

TEST(KindTables, EveryKindInATableIsInTheCatalogue) {
    for (const TableKinds& table : AllTables()) {
        for (const QByteArrayList& row : table.rows) {
            for (const QByteArray& code : row) {
                // Codes are converted with fromLatin1, the same way catalogue codes are converted
                // before FindKindProfile is called below.
                EXPECT_NE(FindCatalogueRowOfKind(QString::fromLatin1(code)), nullptr)
                    << "kind [" << code.constData() << "] of the " << table.table;
            }
        }
    }
}

TEST(KindProfile, EveryCatalogueKindHasAWholeProfile) {
    for (const CatalogueRow& kind : DeviceCatalogue()) {
        const KindProfile profile = FindKindProfile(QString::fromLatin1(kind.code));
        // complete() is asserted rather than expected because the checks after it dereference
        // loader and phases.
        ASSERT_TRUE(profile.complete()) << "kind " << kind.code;
        EXPECT_EQ(profile.catalogue, &kind);
        EXPECT_TRUE(KindIn(profile.loader->kinds, QString::fromLatin1(kind.code)));
        EXPECT_NE(profile.loader->recipe, nullptr) << "kind " << kind.code;
        // A kind has a non-empty forced upgrade line exactly when its phase row's forcedLine is
        // non-null.
        EXPECT_EQ(profile.forcedUpgradeLine.isEmpty(), profile.phases->forcedLine == nullptr);
    }
}

// The upgrade sends block i at first + i * step: a step other than the layout's block size
// would write the image's blocks over each other or leave gaps.
TEST(KindProfile, PhaseAddressStepIsTheLayoutsBlockSize) {
    for (const CatalogueRow& kind : DeviceCatalogue()) {
        const KindProfile profile = FindKindProfile(QString::fromLatin1(kind.code));
        ASSERT_TRUE(profile.complete()) << "kind " << kind.code;
        EXPECT_EQ(profile.phases->addresses.step, profile.layout->BlockSize)
            << "kind " << kind.code;
    }
}

TEST(KindProfile, UnknownOrEmptyKindFindsNothing) {
    // Near misses all find nothing: a prefix, an extension and a leading space. A code must match
    // whole, with no trimming.
    for (const char* code : {"99", "", "3", "310", " 31"}) {
        const KindProfile profile = FindKindProfile(QString::fromLatin1(code));
        EXPECT_EQ(profile.catalogue, nullptr) << "[" << code << "]";
        EXPECT_EQ(profile.layout, nullptr) << "[" << code << "]";
        EXPECT_EQ(profile.loader, nullptr) << "[" << code << "]";
        EXPECT_EQ(profile.identify, nullptr) << "[" << code << "]";
        EXPECT_EQ(profile.phases, nullptr) << "[" << code << "]";
        EXPECT_TRUE(profile.forcedUpgradeLine.isEmpty()) << "[" << code << "]";
    }
}

// Two kinds with different forced lines and one with none show that the line is taken per kind
// from its phase row.
TEST(KindProfile, ForcedUpgradeLineComesFromThePhaseRow) {
    EXPECT_EQ(FindKindProfile(QStringLiteral("36")).forcedUpgradeLine, "115200,E,8,1");
    EXPECT_EQ(FindKindProfile(QStringLiteral("41")).forcedUpgradeLine, "115200,N,8,1");
    EXPECT_TRUE(FindKindProfile(QStringLiteral("20")).forcedUpgradeLine.isEmpty());
}

} // namespace
} // namespace uprovia
