/*
 * Checks the text and checksum helpers. Hex output must be upper case with the high nibble first
 * and must agree with Qt's own conversion, and padded numbers must never be cut. XorChecksum must
 * start from zero, and ComputeCrc16 must be CRC-16/ARC, checked against its catalogue value and a
 * bitwise reference on every byte value.
 */
#include "link/check_digits.h"

#include <gtest/gtest.h>

namespace uprovia {
namespace {

TEST(ByteToHex, WritesTwoUpperCaseDigitsHighNibbleFirst) {
    EXPECT_EQ(ByteToHex(0x00), "00");
    EXPECT_EQ(ByteToHex(0x0A), "0A");
    EXPECT_EQ(ByteToHex(0xB7), "B7");
    EXPECT_EQ(ByteToHex(0xFF), "FF");
}

TEST(BytesToHex, WritesEveryByteAsQtDoesInUpperCase) {
    // All 256 byte values, zero included, go through in one buffer.
    QByteArray everyValue(256, '\0');
    for (int value = 0; value < 256; ++value) {
        everyValue[value] = static_cast<char>(value);
    }
    // Qt's toHex writes lower case, so the reference is upper-cased before comparing.
    EXPECT_EQ(BytesToHex(everyValue), everyValue.toHex().toUpper());
    EXPECT_EQ(BytesToHex({}), "");
}

// The digits value is a minimum width: 0xABCDE with 4 digits gives five digits, and 0 with 0
// digits gives "0". rightJustified without truncation gives the same rule as a cross-check.
TEST(NumberToHex, PadsWithZerosButNeverCuts) {
    struct Case {
        std::uint32_t value;
        int digits;
        const char* hex;
    };
    for (const Case& c :
         {Case{0, 4, "0000"}, Case{0, 0, "0"}, Case{0x1A, 4, "001A"}, Case{0xABCDE, 4, "ABCDE"},
          Case{0x1200, 4, "1200"}, Case{0xFFFFFFFF, 6, "FFFFFFFF"}}) {
        EXPECT_EQ(NumberToHex(c.value, c.digits), c.hex) << c.hex;
        EXPECT_EQ(NumberToHex(c.value, c.digits),
                  QByteArray::number(c.value, 16).toUpper().rightJustified(c.digits, '0'));
    }
}

TEST(XorChecksum, StartsFromZero) {
    EXPECT_EQ(XorChecksum(""), 0);
    // The literal is split because "\x01abc" would read the hex digits a, b and c into the escape.
    // The result is 0x01^0x61=0x60, then ^0x62=0x02, then ^0x63=0x61.
    EXPECT_EQ(XorChecksum("\x01"
                          "abc"),
              0x61);
}

TEST(ComputeCrc16, IsCrc16Arc) {
    EXPECT_EQ(ComputeCrc16("123456789"), 0xBB3D); // the catalogue check value
    EXPECT_EQ(ComputeCrc16(""), 0x0000);          // register starts at 0, not 0xFFFF
    // The literal is split for the same reason: a, b and c are hex digits.
    EXPECT_EQ(ComputeCrc16(QByteArrayView("\x01"
                                          "abc\x02")),
              0xD32A);
    EXPECT_EQ(ComputeCrc16(QByteArrayView("\x03"
                                          "abc\x04")),
              0x11D3);
}

TEST(ComputeCrc16, MatchesTheBitwiseDefinitionOnEveryByteValue) {
    for (int value = 0; value < 256; ++value) {
        // The reference is the reflected bitwise CRC starting from 0, with one byte per check.
        unsigned crc = 0;
        crc ^= static_cast<unsigned>(value);
        for (int bit = 0; bit < 8; ++bit) {
            // When the low bit is set, the register shifts right and XORs with 0xA001, the
            // reflected form of polynomial 0x8005.
            crc = (crc & 1U) != 0 ? (crc >> 1U) ^ 0xA001U : crc >> 1U;
        }
        const char byte = static_cast<char>(value);
        EXPECT_EQ(ComputeCrc16(QByteArrayView(&byte, 1)), crc) << value;
    }
}

// 0xD32A must read "D32A", not the byte-swapped "2AD3".
TEST(Crc16ToHex, WritesHighByteFirst) {
    EXPECT_EQ(Crc16ToHex(0xD32A), "D32A");
}

} // namespace
} // namespace uprovia
