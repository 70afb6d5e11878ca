// The operator's link texts: line settings, TCP port, IP address and serial port names.
#include "link/line_settings.h"
#include "link/net_address.h"
#include "link/port_names.h"

#include <gtest/gtest.h>

#include <ostream>

namespace uprovia {
namespace {

// One settings text paired with the LineSettings it must parse to, or nullopt where it must be
// rejected.
struct LineCase {
    const char* text;
    std::optional<LineSettings> expected;
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.text;
}

class LineSettingsTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineSettingsTable, ParsesOrRejects) {
    EXPECT_EQ(ParseLineSettings(GetParam().text), GetParam().expected) << GetParam().text;
}

// Parity letters are accepted in either case, and spaces around each field are ignored. Each
// rejected text breaks one rule: the field count, the parity letter, data bits outside 5 to 8,
// stop bits other than 1, 1.5 or 2, or a rate that is not a positive number.
INSTANTIATE_TEST_SUITE_P(
    Texts, LineSettingsTable,
    ::testing::Values(
        LineCase{"19200,e,8,1", LineSettings{19200, Parity::Even, 8, StopBits::One}},
        LineCase{"115200,N,8,1", LineSettings{115200, Parity::None, 8, StopBits::One}},
        LineCase{"9600,o,7,2", LineSettings{9600, Parity::Odd, 7, StopBits::Two}},
        LineCase{"4800,M,5,1.5", LineSettings{4800, Parity::Mark, 5, StopBits::OneAndHalf}},
        LineCase{"921600,s,6,1", LineSettings{921600, Parity::Space, 6, StopBits::One}},
        LineCase{" 19200 , e , 8 , 1 ", LineSettings{19200, Parity::Even, 8, StopBits::One}},
        LineCase{"", std::nullopt}, LineCase{"19200", std::nullopt},
        LineCase{"19200,e,8", std::nullopt}, LineCase{"19200,e,8,1,x", std::nullopt},
        LineCase{"19200,x,8,1", std::nullopt}, LineCase{"19200,e,9,1", std::nullopt},
        LineCase{"19200,e,4,1", std::nullopt}, LineCase{"19200,e,8,3", std::nullopt},
        LineCase{"fast,e,8,1", std::nullopt}, LineCase{"0,e,8,1", std::nullopt},
        LineCase{"-9600,e,8,1", std::nullopt}, LineCase{"19200,ee,8,1", std::nullopt}));

// bitsPerByte counts start, data, parity and stop bits per byte, and wireMs is the time to send
// the given number of bytes.
struct WireCase {
    const char* line;
    int bitsPerByte;
    qsizetype bytes;
    std::int64_t wireMs;
};

void PrintTo(const WireCase& c, std::ostream* out) {
    *out << c.line;
}

class WireTimeTable : public ::testing::TestWithParam<WireCase> {};

TEST_P(WireTimeTable, CountsEveryBitOfEveryByteRoundedUp) {
    const LineSettings line = *ParseLineSettings(GetParam().line);
    EXPECT_EQ(BitsPerByte(line), GetParam().bitsPerByte);
    EXPECT_EQ(WireTimeMs(line, GetParam().bytes), GetParam().wireMs);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WireTimeTable,
    ::testing::Values(WireCase{"19200,e,8,1", 11, 1041, 597}, WireCase{"19200,e,8,1", 11, 525, 301},
                      WireCase{"115200,n,8,1", 10, 1041, 91}, WireCase{"9600,n,8,1", 10, 96, 100},
                      WireCase{"9600,o,7,2", 11, 1, 2}, WireCase{"4800,m,5,1.5", 9, 0, 0}));

// Leading spaces and a sign are read, parsing stops at the first non-digit, and only the low 16
// bits of the value are kept. So 70000 - 65536 = 4464, -1 becomes 65535, and 65536 becomes 0, the
// same as text with no digits.
TEST(ParseNetPort, ReadsLikeAtoiModulo65536) {
    const std::pair<const char*, int> cases[] = {
        {"5003", 5003}, {"  5003", 5003}, {"+80", 80},     {"5003abc", 5003},
        {"abc", 0},     {"", 0},          {"65536", 0},    {"65537", 1},
        {"-1", 65535},  {" -x", 0},       {"70000", 4464}, {"99999999999", 0xE7FF}};
    for (const auto& [text, port] : cases) {
        EXPECT_EQ(ParseNetPort(text), port) << text;
    }
}

// Follows the classic inet_addr forms. With fewer than four parts, the last part fills the
// remaining low bytes, so 127.1 is 127.0.0.1. Parts may be hex or octal, so 010 is 8 and 08 is
// rejected. A single number gives the whole address. A trailing space ends parsing, but trailing
// letters fail it.
TEST(ParseInetAddr, ParsesLikeInetAddr) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"192.168.1.101", 0xC0A80165}, {"127.0.0.1", 0x7F000001},  {"127.1", 0x7F000001},
        {"10.1.2", 0x0A010002},        {"0x7f.0.0.1", 0x7F000001}, {"010.0.0.1", 0x08000001},
        {"3232235877", 0xC0A80165},    {"127.0.0.1 ", 0x7F000001}, {"256.1.1.1", kInetNone},
        {"1.2.3.4.5", kInetNone},      {"host", kInetNone},        {"", kInetNone},
        {"1.2.3.", kInetNone},         {"08.1.1.1", kInetNone},    {"1.2.3.4x", kInetNone}};
    for (const auto& [text, address] : cases) {
        EXPECT_EQ(ParseInetAddr(text), address) << text;
    }
}

// On Windows a name gets the device-namespace prefix. Elsewhere, COMn counts from 1 onto
// /dev/ttyS(n-1), so COM16 gives ttyS15. COM0, lower-case com and other bare names go under /dev
// as written, and absolute paths are kept.
TEST(SerialDevicePath, MapsStoredNamesToDevices) {
#ifdef Q_OS_WIN
    EXPECT_EQ(SerialDevicePath(QStringLiteral("COM12")), QStringLiteral("\\\\.\\COM12"));
#else
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "/dev/ttyS0"},       {"COM16", "/dev/ttyS15"}, {"ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/pts/4", "/dev/pts/4"}, {"COM0", "/dev/COM0"},    {"com3", "/dev/com3"}};
    for (const auto& [name, path] : cases) {
        EXPECT_EQ(SerialDevicePath(QString::fromLatin1(name)), QString::fromLatin1(path)) << name;
    }
#endif
}

} // namespace
} // namespace uprovia
