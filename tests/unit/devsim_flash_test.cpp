// The loader's erase, program, read and run commands and the flash rules behind them, one
// kind per row of the upgrade tables.
#include "devsim_exchange.h"

#include "confirmation_codes.h"

#include <gtest/gtest.h>

#include <ostream>

namespace uprovia::devsim {
namespace {

using testing::EnterLoader;
using testing::Exchange;
using testing::Options;
using testing::StationExchange;

// Formats one address into a request, for example Command("E%04X", 0x200) gives "E0200".
QByteArray Command(const char* format, std::uint32_t address) {
    return QString::asprintf(format, address).toLatin1();
}

// Byte i is (7 * i + seed) mod 256, so seed 3 gives 03 0A 11 18 and so on. Since 7 is odd, any 256
// bytes in a row are all different, and a byte landing in the wrong place shows up.
QByteArray Pattern(int size, int seed) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) {
        data[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    }
    return data;
}

// One row of the upgrade tables as the station sees it.
struct UpgradeCase {
    // Kind code passed to Options, which picks the device's flash layout and commands.
    const char* kind;
    // The station frame format every request of this row goes out in.
    const FrameFormat* format;
    const char* erase; // empty: no per-block erase; "E": one erase of everything
    const char* write;
    const char* read;
    // The whole run request, not a format: it carries no address.
    QByteArray run;
    // First flash address. Block numbers count from here.
    std::uint32_t base;
    int blockSize;
    int readOffset; // character of the reply where the block's hex digits begin
};

void PrintTo(const UpgradeCase& c, std::ostream* out) {
    *out << "kind " << c.kind;
}

class UpgradeRow : public ::testing::TestWithParam<UpgradeCase> {
protected:
    // For example, kind "81" block 1 is 0x3100 + 64 = 0x3140, and "%05X" formats it as "03140".
    std::uint32_t Address(int block) const {
        return GetParam().base + static_cast<std::uint32_t>(block * GetParam().blockSize);
    }
    StationExchange Send(SimulatedDevice& device, const QByteArray& text) const {
        return Exchange(device, *GetParam().format, text, 0);
    }
    // "E" erases everything once, a format erases the block at the given address, and an empty
    // string sends nothing, as for kind "10".
    void Erase(SimulatedDevice& device, int block) const {
        const UpgradeCase& c = GetParam();
        if (QByteArrayView(c.erase) == "E") {
            EXPECT_TRUE(Send(device, "E").passed());
        } else if (*c.erase != '\0') {
            EXPECT_TRUE(Send(device, Command(c.erase, Address(block))).passed());
        }
    }
    StationExchange Write(SimulatedDevice& device, int block, const QByteArray& data) const {
        return Send(device, Command(GetParam().write, Address(block)) + data.toHex().toUpper());
    }
    // The text the verify step takes from the read reply.
    QByteArray ReadText(SimulatedDevice& device, int block) const {
        const auto read = Send(device, Command(GetParam().read, Address(block)));
        EXPECT_TRUE(read.passed());
        // readOffset is one-based, so mid starts one earlier, and it takes two hex digits per
        // byte. For kind "75" that is mid(6, 512).
        return read.reply.ReplyText.mid(GetParam().readOffset - 1, 2 * GetParam().blockSize);
    }
};

// Only block 0 is erased on its own, yet block 1 must take the write. Block 0 must read all F.
// flash().bytes() at offset blockSize must hold the data, so bytes() is indexed from base. The
// device starts only on the run request.
TEST_P(UpgradeRow, ProgrammedBlockReadsBackWhereTheVerifyStepLooks) {
    const UpgradeCase& c = GetParam();
    SimulatedDevice device(Options(c.kind));
    ASSERT_TRUE(EnterLoader(device).answered);
    const QByteArray data = Pattern(c.blockSize, 3);
    Erase(device, 0);
    EXPECT_TRUE(Write(device, 1, data).passed());
    EXPECT_EQ(ReadText(device, 1), data.toHex().toUpper());
    EXPECT_EQ(ReadText(device, 0), QByteArray(2 * c.blockSize, 'F')) << "erased bytes read FF";
    EXPECT_EQ(device.flash().bytes().mid(c.blockSize, c.blockSize), data);
    EXPECT_FALSE(device.started());
    EXPECT_TRUE(Send(device, c.run).passed());
    EXPECT_TRUE(device.started());
}

// Writing 0x0F and then 0xF0 without an erase leaves 0x0F AND 0xF0 = 0x00, which reads "00". Kind
// "10" overwrites and reads F0. After an erase (none for kind "10") the second write reads back
// whole.
TEST_P(UpgradeRow, WritingOverUnerasedDataShowsAtVerifyExceptForTheKindThatOverwrites) {
    const UpgradeCase& c = GetParam();
    SimulatedDevice device(Options(c.kind));
    ASSERT_TRUE(EnterLoader(device).answered);
    const QByteArray first(c.blockSize, '\x0F');
    const QByteArray second(c.blockSize, '\xF0');
    ASSERT_TRUE(Write(device, 0, first).passed());
    ASSERT_TRUE(Write(device, 0, second).passed());
    const bool overwrites = QByteArrayView(c.kind) == "10";
    EXPECT_EQ(ReadText(device, 0),
              overwrites ? second.toHex().toUpper() : QByteArray(2 * c.blockSize, '0'))
        << "NOR flash ANDs new data into what is there";
    Erase(device, 0);
    ASSERT_TRUE(Write(device, 0, second).passed());
    EXPECT_EQ(ReadText(device, 0), second.toHex().toUpper());
}

// end() is the first address past the flash. For a row with a base, the block just below it also
// gets no answer, for example 0x1100 - 64 = 0x10C0 for kind "54".
TEST_P(UpgradeRow, AddressOutsideTheFlashGetsNoAnswer) {
    const UpgradeCase& c = GetParam();
    SimulatedDevice device(Options(c.kind));
    ASSERT_TRUE(EnterLoader(device).answered);
    const std::uint32_t end = device.flash().end();
    EXPECT_FALSE(Send(device, Command(c.read, end)).answered);
    if (c.base > 0) {
        EXPECT_FALSE(Send(device, Command(c.read, c.base - c.blockSize)).answered);
    }
}

// Rows differ in erase style, address width, frame, block size and where the read hex starts. Kind
// "75" uses the A01z prefix with 256-byte blocks, and kind "10" reads with "0001Zv" and has
// 512-byte blocks with hex at character 8.
INSTANTIATE_TEST_SUITE_P(
    EveryUpgradeRow, UpgradeRow,
    ::testing::Values(
        UpgradeCase{"36", &kSohXor, "E", "P%04X", "R%04X", "X", 0, 64, 3},
        UpgradeCase{"22", &kSohXor, "E", "P%04X", "R%04X", "X", 0, 64, 3},
        UpgradeCase{"31", &kSohXor, "E%04X", "P%04X", "R%04X", "X", 0, 64, 3},
        UpgradeCase{"90", &kSohXor, "E%04X", "P%04X", "R%04X", "X", 0, 64, 3},
        UpgradeCase{"75", &kHtXor, "A01ze%04X", "A01zp%04X", "A01zr%04X", "A01zx", 0, 256, 7},
        UpgradeCase{"54", &kSohXor, "E%04X", "P%04X", "R%04X", "X", 0x1100, 64, 3},
        UpgradeCase{"81", &kSohXor, "E%05X", "P%05X", "R%05X", "X", 0x3100, 64, 3},
        UpgradeCase{"87", &kSohXor, "E%04X", "P%04X", "R%04X", "X", 0, 64, 3},
        UpgradeCase{"10", &kSohCrc, "", "0001Zp%04X", "0001Zv%04X",
                    QByteArray("0001Zr") + kRunCode10, 0, 512, 8},
        UpgradeCase{"14", &kSohXorEtx, "0001E%04X", "0001P%04X", "0001R%04X", "0001X", 0, 256, 7}),
    [](const ::testing::TestParamInfo<UpgradeCase>& testCase) {
        // Names each test after its row, for example EveryUpgradeRow/UpgradeRow.X/Kind36.
        return std::string("Kind") + testCase.param.kind;
    });

struct SectorCase {
    const char* kind;
    std::uint32_t sector;
};

void PrintTo(const SectorCase& c, std::ostream* out) {
    *out << "kind " << c.kind;
}

class SectorErase : public ::testing::TestWithParam<SectorCase> {};

// Puts one 00 byte at the start of every 64-byte block across three sectors, then erases at an
// address 0x40 into the second sector. For kind "31" (sector 0x200), "E0240" must turn exactly
// 0x200 to 0x3FF back to FF.
TEST_P(SectorErase, ErasesExactlyTheSectorThatHoldsTheAddress) {
    const SectorCase& c = GetParam();
    SimulatedDevice device(Options(c.kind));
    ASSERT_TRUE(EnterLoader(device).answered);
    for (std::uint32_t address = 0; address < 3 * c.sector; address += 64) {
        ASSERT_TRUE(Exchange(device, kSohXor, Command("P%04X", address) + "00", 0).passed());
    }
    // An address inside the second sector erases all of it and nothing else.
    EXPECT_TRUE(Exchange(device, kSohXor, Command("E%04X", c.sector + 0x40), 0).passed());
    const QByteArray& flash = device.flash().bytes();
    for (std::uint32_t address = 0; address < 3 * c.sector; address += 64) {
        const bool erased = address >= c.sector && address < 2 * c.sector;
        EXPECT_EQ(flash[address], erased ? '\xFF' : '\0') << "address " << address;
    }
}

// Sector size per kind: 0x200 for "31" and "40", 0x400 for "82" and "84".
INSTANTIATE_TEST_SUITE_P(BySectorSize, SectorErase,
                         ::testing::Values(SectorCase{"31", 0x200}, SectorCase{"82", 0x400},
                                           SectorCase{"84", 0x400}, SectorCase{"40", 0x200}),
                         [](const ::testing::TestParamInfo<SectorCase>& testCase) {
                             return std::string("Kind") + testCase.param.kind;
                         });

// "P000000" and "PFFC000" program one 00 byte at 0x0000 and at 0xFFC0, the last 64-byte block of
// the 0x10000-byte flash. After the single "E", all 0x10000 bytes read FF again.
TEST(EraseAll, SingleEEmptiesTheWholeFlashOfTheFirstRowKinds) {
    SimulatedDevice device(Options("71"));
    ASSERT_TRUE(EnterLoader(device).answered);
    ASSERT_TRUE(Exchange(device, kSohXor, "P000000", 0).passed());
    ASSERT_TRUE(Exchange(device, kSohXor, "PFFC000", 0).passed());
    // These kinds know no sector erase.
    EXPECT_FALSE(Exchange(device, kSohXor, "E0000", 0).answered);
    EXPECT_TRUE(Exchange(device, kSohXor, "E", 0).passed());
    EXPECT_EQ(device.flash().bytes(), QByteArray(0x10000, '\xFF'));
}

// 0x3100 + 1436 * 64 = 0x3100 + 0x16700 = 0x19800 for kind "80". Kind "50" spans 956 * 64 = 61184
// bytes.
TEST(FlashSpace, FitsTheLargestImageOfTheKind) {
    // Kind "80": 1436 blocks of 64 bytes from 0x3100; kind "50": 956 blocks from 0x1100.
    SimulatedDevice wide(Options("80"));
    EXPECT_EQ(wide.flash().base(), 0x3100u);
    EXPECT_EQ(wide.flash().end(), 0x3100u + 1436u * 64u);
    SimulatedDevice gate(Options("50"));
    EXPECT_EQ(gate.flash().end() - gate.flash().base(), 956u * 64u);
    ASSERT_TRUE(EnterLoader(gate).answered);
    // The first erase at 0x1100 clips its sector to the flash.
    EXPECT_TRUE(Exchange(gate, kSohXor, "E1100", 0).passed());
}

} // namespace
} // namespace uprovia::devsim
