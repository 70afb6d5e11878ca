// What a shared line allows each device kind, as read from its recipe and phase tables, against
// the kinds known to name their device in every entry request and in every loader command.
#include "firmware/device_catalogue.h"
#include "kinds/bus_sharing.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace uprovia {
namespace {

// Every entry request carries the ID: recipes A, B, C, L and M.
const QStringList kEntryNamesDevice = {
    QStringLiteral("10"), QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13"),
    QStringLiteral("14"), QStringLiteral("15"), QStringLiteral("16"), QStringLiteral("20"),
    QStringLiteral("21"), QStringLiteral("50"), QStringLiteral("51"), QStringLiteral("54"),
    QStringLiteral("55"), QStringLiteral("56"), QStringLiteral("57"), QStringLiteral("90")};
// Every loader command carries the ID. Kind "75" puts its short address in front of every
// loader command too, but a bare "Zx" among its entry requests keeps it off a shared line.
const QStringList kLoaderNamesDevice = {
    QStringLiteral("10"), QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13"),
    QStringLiteral("14"), QStringLiteral("15"), QStringLiteral("16"), QStringLiteral("75")};

TEST(BusSharing, DerivedFactsMatchTheKindsThatNameTheirDevice) {
    for (const CatalogueRow& row : DeviceCatalogue()) {
        const QString code = QString::fromLatin1(row.code);
        const BusSharing sharing = FindBusSharing(code);
        EXPECT_EQ(sharing.entryNamesDevice(), kEntryNamesDevice.contains(code))
            << "kind " << row.code;
        EXPECT_EQ(sharing.loaderNamesDevice(), kLoaderNamesDevice.contains(code))
            << "kind " << row.code;
    }
}

struct DigitsCase {
    const char* name;
    const char* code;
    int entryDigits;
    int loaderDigits;
};

void PrintTo(const DigitsCase& c, std::ostream* out) {
    *out << c.name;
}

class BusSharingDigits : public ::testing::TestWithParam<DigitsCase> {};

// How much of the ID a request carries decides which IDs it tells apart.
TEST_P(BusSharingDigits, CountsTheIdDigitsOnTheWire) {
    const DigitsCase& c = GetParam();
    const BusSharing sharing = FindBusSharing(QString::fromLatin1(c.code));
    EXPECT_EQ(sharing.entryIdDigits, c.entryDigits);
    EXPECT_EQ(sharing.loaderIdDigits, c.loaderDigits);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BusSharingDigits,
                         ::testing::Values(DigitsCase{"WholeIdBeforeEntryCode", "13", 4, 4},
                                           DigitsCase{"EntryRequestIsThePoll", "10", 4, 4},
                                           DigitsCase{"LastThreeDigits", "20", 3, 0},
                                           DigitsCase{"LetterAndLastTwoDigits", "50", 2, 0},
                                           DigitsCase{"IdWithEntryCode", "90", 4, 0},
                                           DigitsCase{"BareZxAmongTheRequests", "31", 0, 0},
                                           DigitsCase{"ShortAddressLoaderButBareZx", "75", 0, 2},
                                           DigitsCase{"SumFrameEntry", "22", 0, 0},
                                           DigitsCase{"UnknownKind", "99", 0, 0}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

struct LineCase {
    const char* name;
    const char* code;
    std::vector<int> ids;
    const char* why; // part of the refusal; nullptr: the devices may share the line
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class OneLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(OneLine, RefusesDevicesThatWouldHearEachOthersEntryRequest) {
    const LineCase& c = GetParam();
    const QString why = WhyNotOneLine(QString::fromLatin1(c.code), c.ids);
    if (c.why == nullptr) {
        EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    } else {
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OneLine,
    ::testing::Values(LineCase{"ControllersWithOwnIds", "13", {1, 2, 3}, nullptr},
                      LineCase{"ControllersAHundredApart", "13", {1, 101}, nullptr},
                      LineCase{"ReadersCannotShare", "31", {1, 2}, "cannot share a line"},
                      LineCase{"OneReaderAlone", "31", {7}, nullptr},
                      LineCase{"LinkUnitsAHundredApart", "50", {1, 101}, "last 2 digits"},
                      LineCase{"LinkUnitsWithOwnIds", "50", {1, 2, 3}, nullptr},
                      LineCase{"ControllersAThousandApart", "20", {5, 1005}, "last 3 digits"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace uprovia
