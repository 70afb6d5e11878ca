/*
 * These tests cover the window's port and line choices. They check the COM1–COM16 fallback when
 * nothing usable is listed, the trimming of listed names, which index is selected, and the fixed
 * list of eighteen line settings.
 */
#include "app/port_list.h"

#include <gtest/gtest.h>

namespace uprovia {
namespace {

// This is the expected fallback list: COM1 through COM16, in that order.
QStringList Fallback() {
    QStringList names;
    for (int number = 1; number <= 16; ++number) {
        names.append(QStringLiteral("COM%1").arg(number));
    }
    return names;
}

TEST(PortList, NothingListedGivesCom1ToCom16) {
    EXPECT_EQ(PortChoices({}), Fallback());
    // Names that are only blanks or control characters count as nothing.
    EXPECT_EQ(PortChoices({QStringLiteral(" \t"), QStringLiteral("\r\n")}), Fallback());
}

TEST(PortList, ListedNamesAreTrimmedAndKeepTheirOrder) {
    // Leading and trailing blanks and control characters are trimmed, including CR LF and \x01,
    // and the order of the list stays as given.
    EXPECT_EQ(
        PortChoices(
            {QStringLiteral("ttyUSB1"), QStringLiteral(" COM3\r\n"), QStringLiteral("\x01ttyS0 ")}),
        (QStringList{QStringLiteral("ttyUSB1"), QStringLiteral("COM3"), QStringLiteral("ttyS0")}));
}

TEST(PortList, StoredPortIsSelectedWhenListedOtherwiseTheFirst) {
    const QStringList choices{QStringLiteral("COM4"), QStringLiteral("COM2")};
    EXPECT_EQ(PortChoiceIndex(choices, QStringLiteral("COM2")), 1);
    EXPECT_EQ(PortChoiceIndex(choices, QStringLiteral("COM1")), 0);
    // The match is case-sensitive: "com2" is not found, so the first choice is selected.
    EXPECT_EQ(PortChoiceIndex(choices, QStringLiteral("com2")), 0);
}

TEST(PortList, EighteenLineSettingsWith19200EvenSelected) {
    const QStringList choices = LineSettingsChoices();
    ASSERT_EQ(choices.size(), 18);
    EXPECT_EQ(choices.first(), QStringLiteral("4800,n,8,1"));
    EXPECT_EQ(choices.at(1), QStringLiteral("4800,e,8,1"));
    // kDefaultLineChoice must point at 19200,e,8,1.
    EXPECT_EQ(choices.at(kDefaultLineChoice), QStringLiteral("19200,e,8,1"));
    EXPECT_EQ(choices.at(10), QStringLiteral("115200,n,8,1"));
    EXPECT_EQ(choices.last(), QStringLiteral("921600,e,8,1"));
}

} // namespace
} // namespace uprovia
