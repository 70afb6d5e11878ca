#include "upgrade/phase_tables.h"

#include "connect/command_text.h"

#include <array>

namespace uprovia {
namespace {

using E = EraseRule;
using S = SkipRule;

// clang-format off
const std::array<PhaseRow, 8> kPhaseRows = {{
    {"71 36 34 35 39 37 38 20 21 22 23 24", &kSohXor, "B", "E", 0, 64, 4, E::Never, nullptr, "P", 0,
     S::None, "B", "R", 3, "X", 1000},
    {"43 30 31 32 33 40 90 41 42 70 72", &kSohXor, "B", nullptr, 0, 64, 4, E::EveryEighth, "E", "P",
     50, S::None, "B", "R", 3, "X", 1000},
    {"75", &kHtXor, "{SA}zb", nullptr, 0, 256, 4, E::EveryEven, "{SA}ze", "{SA}zp", 50, S::None,
     "{SA}zb", "{SA}zr", 7, "{SA}zx", 1000},
    {"50 51 54 55 56 57", &kSohXor, "B", nullptr, 0x1100, 64, 4, E::FirstOrSector, "E", "P", 50,
     S::Blocks924To947, "B", "R", 3, "X", 1000},
    {"80 81", &kSohXor, "B", nullptr, 0x3100, 64, 5, E::FirstOrSector, "E", "P", 0,
     S::Verify796To815, "B", "R", 3, "X", 1000},
    {"82 83 87 84", &kSohXor, "B", nullptr, 0, 64, 4, E::EverySixteenth, "E", "P", 50, S::None,
     "B", "R", 3, "X", 1000},
    {"10", &kSohCrc, "{ID}Zx{E10}", nullptr, 0, 512, 4, E::Never, nullptr, "{ID}Zp", 0, S::None,
     "{ID}Zx{E10}", "{ID}Zv", 8, "{ID}Zr{R10}", 7000},
    {"13 14 11 12 15 16", &kSohXorEtx, "{ID}B", nullptr, 0, 256, 4, E::EveryEven, "{ID}E", "{ID}P",
     50, S::None, "{ID}B", "{ID}R", 7, "{ID}X", 1000},
}};
// clang-format on

} // namespace

const PhaseRow* FindPhaseRow(const QString& deviceTypeCode) {
    for (const PhaseRow& row : kPhaseRows) {
        if (KindIn(row.kinds, deviceTypeCode)) {
            return &row;
        }
    }
    return nullptr;
}

QString ForcedUpgradeLine(const QString& deviceTypeCode) {
    if (KindIn("36 34 35 39 37 38 43 30 31 32 33 50 51 54 55 56 57 71 70 72 40 22 23 24",
               deviceTypeCode)) {
        return QStringLiteral("115200,E,8,1");
    }
    if (KindIn("41 80 81 42", deviceTypeCode)) {
        return QStringLiteral("115200,N,8,1");
    }
    return {};
}

} // namespace uprovia
