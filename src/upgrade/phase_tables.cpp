/*
 * Holds one row per group of DeviceTypeCodes, saying which frame format the exchanges use, which
 * line settings the upgrade forces, how block addresses are formed, and which commands open,
 * erase, write, read back and start the device. FindPhaseRow scans the rows in table order and
 * returns the first whose space-separated kinds contain the code, via KindIn. ForcedUpgradeLine
 * uses it to give a row's forced line text. No code appears in two rows, so the order never
 * changes which row is found.
 */
#include "upgrade/phase_tables.h"

#include "commands/command_text.h"

#include <array>

namespace uprovia {
namespace {

// Serial line texts: baud rate, parity (E even, N none), data bits, stop bits.
constexpr char kLine115200E[] = "115200,E,8,1";
constexpr char kLine115200N[] = "115200,N,8,1";

// Each DeviceTypeCode of the device catalogue stands in exactly one row.
const std::array<PhaseRow, 11> kPhaseRows = {{
    {.kinds = "71 36 34 35 39 37 38 22 23 24",
     .exchange = &kSohXor,
     .forcedLine = kLine115200E,
     .addresses = {.step = 64},
     .program = {.opening = "B", .openingAgain = "E", .write = "P"},
     .verify = {.opening = "B", .read = "R", .dataAt = 3},
     .run = {.command = "X", .thenWaitMs = 1000}},
    {.kinds = "20 21",
     .exchange = &kSohXor,
     .addresses = {.step = 64},
     .program = {.opening = "B", .openingAgain = "E", .write = "P"},
     .verify = {.opening = "B", .read = "R", .dataAt = 3},
     .run = {.command = "X", .thenWaitMs = 1000}},
    {.kinds = "43 30 31 32 33 40 70 72",
     .exchange = &kSohXor,
     .forcedLine = kLine115200E,
     .addresses = {.step = 64},
     .program = {.opening = "B",
                 .erase = {.when = EraseRule::EveryEighth, .command = "E", .thenWaitMs = 50},
                 .write = "P"},
     .verify = {.opening = "B", .read = "R", .dataAt = 3},
     .run = {.command = "X", .thenWaitMs = 1000}},
    {.kinds = "41 42",
     .exchange = &kSohXor,
     .forcedLine = kLine115200N,
     .addresses = {.step = 64},
     .program = {.opening = "B",
                 .erase = {.when = EraseRule::EveryEighth, .command = "E", .thenWaitMs = 50},
                 .write = "P"},
     .verify = {.opening = "B", .read = "R", .dataAt = 3},
     .run = {.command = "X", .thenWaitMs = 1000}},
    {.kinds = "90",
     .exchange = &kSohXor,
     .addresses = {.step = 64},
     .program = {.opening = "B",
                 .erase = {.when = EraseRule::EveryEighth, .command = "E", .thenWaitMs = 50},
                 .write = "P"},
     .verify = {.opening = "B", .read = "R", .dataAt = 3},
     .run = {.command = "X", .thenWaitMs = 1000}},
    {.kinds = "75",
     .exchange = &kHtXor,
     .addresses = {.step = 256},
     .program = {.opening = "{SA}zb",
                 .erase = {.when = EraseRule::EveryEven, .command = "{SA}ze", .thenWaitMs = 50},
                 .write = "{SA}zp"},
     .verify = {.opening = "{SA}zb", .read = "{SA}zr", .dataAt = 7},
     .run = {.command = "{SA}zx", .thenWaitMs = 1000}},
    {.kinds = "50 51 54 55 56 57",
     .exchange = &kSohXor,
     .forcedLine = kLine115200E,
     .addresses = {.first = 0x1100, .step = 64},
     .program = {.opening = "B",
                 .erase = {.when = EraseRule::FirstOrSector, .command = "E", .thenWaitMs = 50},
                 .write = "P"},
     .verify = {.opening = "B", .read = "R", .dataAt = 3},
     .skip = {.program = {.first = 924, .last = 947}, .verify = {.first = 924, .last = 947}},
     .run = {.command = "X", .thenWaitMs = 1000}},
    {.kinds = "80 81",
     .exchange = &kSohXor,
     .forcedLine = kLine115200N,
     .addresses = {.first = 0x3100, .step = 64, .digits = 5},
     .program = {.opening = "B",
                 .erase = {.when = EraseRule::FirstOrSector, .command = "E"},
                 .write = "P"},
     .verify = {.opening = "B", .read = "R", .dataAt = 3},
     .skip = {.verify = {.first = 796, .last = 815}},
     .run = {.command = "X", .thenWaitMs = 1000}},
    {.kinds = "82 83 87 84",
     .exchange = &kSohXor,
     .addresses = {.step = 64},
     .program = {.opening = "B",
                 .erase = {.when = EraseRule::EverySixteenth, .command = "E", .thenWaitMs = 50},
                 .write = "P"},
     .verify = {.opening = "B", .read = "R", .dataAt = 3},
     .run = {.command = "X", .thenWaitMs = 1000}},
    {.kinds = "10",
     .exchange = &kSohCrc,
     .addresses = {.step = 512},
     .program = {.opening = "{ID}Zx{E10}", .write = "{ID}Zp"},
     .verify = {.opening = "{ID}Zx{E10}", .read = "{ID}Zv", .dataAt = 8},
     .run = {.command = "{ID}Zr{R10}", .thenWaitMs = 7000}},
    {.kinds = "13 14 11 12 15 16",
     .exchange = &kSohXorEtx,
     .addresses = {.step = 256},
     .program = {.opening = "{ID}B",
                 .erase = {.when = EraseRule::EveryEven, .command = "{ID}E", .thenWaitMs = 50},
                 .write = "{ID}P"},
     .verify = {.opening = "{ID}B", .read = "{ID}R", .dataAt = 7},
     .run = {.command = "{ID}X", .thenWaitMs = 1000}},
}};

} // namespace

// Block i lies at first + i * step; in the "80 81" row block 2 is 0x3100 + 2 * 64 = 0x3180, sent
// in five digits as 03180. The "50 51 54 55 56 57" row leaves blocks 924 to 947 out of programming
// and read-back, the "80 81" row 796 to 815 out of read-back only.
std::span<const PhaseRow> PhaseRows() {
    return kPhaseRows;
}

const PhaseRow* FindPhaseRow(const QString& deviceTypeCode) {
    for (const PhaseRow& row : kPhaseRows) {
        if (KindIn(row.kinds, deviceTypeCode)) {
            return &row;
        }
    }
    // An unknown code finds no row.
    return nullptr;
}

QString ForcedUpgradeLine(const QString& deviceTypeCode) {
    const PhaseRow* row = FindPhaseRow(deviceTypeCode);
    // For "41" the fourth row matches and gives "115200,N,8,1"; for "20" the row matches but
    // forces nothing, so the result is empty, as for an unknown code.
    if (row == nullptr || row->forcedLine == nullptr) {
        return {};
    }
    return QString::fromLatin1(row->forcedLine);
}

} // namespace uprovia
