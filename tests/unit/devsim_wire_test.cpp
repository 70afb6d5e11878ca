// The simulated device's own check digits, against values worked out by hand or taken from the
// CRC catalogue, not against the station's code: the two must agree because both are right.
#include "wire_format.h"

#include <gtest/gtest.h>

#include <string>

namespace uprovia::devsim::wire {
namespace {

TEST(DeviceCrc, IsCrc16Arc) {
    EXPECT_EQ(Crc16Arc("123456789"), 0xBB3D); // the catalogue's check value
    EXPECT_EQ(Crc16Arc(""), 0x0000);
    EXPECT_EQ(Crc16Arc(QByteArrayView("\x01", 1)), 0xC0C1); // one step of 0xA001 per set bit
}

struct CheckCase {
    const char* name;
    QByteArray bytes;
    std::uint8_t xorOf;
    std::uint8_t sumOf;
};

std::string CaseName(const ::testing::TestParamInfo<CheckCase>& info) {
    return info.param.name;
}

class DeviceByteChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(DeviceByteChecks, XorAndSumOfTheBytes) {
    const CheckCase& c = GetParam();
    EXPECT_EQ(XorOf(c.bytes), c.xorOf);
    EXPECT_EQ(SumOf(c.bytes), c.sumOf);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceByteChecks,
    ::testing::Values(CheckCase{"Empty", QByteArray(), 0x00, 0x00},
                      // SOH "0001A": the poll of device 1, whose frame ends in "41" CR.
                      CheckCase{"Poll",
                                QByteArrayLiteral("\x01"
                                                  "0001A"),
                                0x41, 0x03},
                      CheckCase{"SumWraps", QByteArrayLiteral("\xFF\x02"), 0xFD, 0x01},
                      CheckCase{"HighBytes", QByteArrayLiteral("\x80\x80\x80"), 0x80, 0x80}),
    CaseName);

TEST(DeviceHex, UpperCaseHighNibbleFirst) {
    EXPECT_EQ(UpperHex(QByteArrayLiteral("\x00\x5A\xFF\x0F")), "005AFF0F");
    EXPECT_EQ(UpperHex(QByteArray()), "");
    EXPECT_EQ(HexByte(0xA5), "A5");
    EXPECT_EQ(HexWord(0xBB3D), "BB3D");
    EXPECT_EQ(HexWord(0x00C1), "00C1");
}

} // namespace
} // namespace uprovia::devsim::wire
