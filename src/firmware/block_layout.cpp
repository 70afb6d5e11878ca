#include "firmware/block_layout.h"

#include <QLatin1StringView>

#include <array>

namespace uprovia {
namespace {

struct LayoutRow {
    std::array<const char*, 6> codes; // in test order; unused places are nullptr
    BlockLayout layout;
};

constexpr bool kAll = false;
constexpr bool kWholeBlocksOnly = true;

// Each DeviceTypeCode of the device catalogue stands in exactly one row.
constexpr std::array<LayoutRow, 14> kLayouts{{
    {{"36", "34", "35", "39", "37", "38"}, {64, 984, kAll}}, // QLVXP7/N7/W7-R1, -R2
    {{"43", "30", "31", "32", "33"}, {64, 513, kAll}},       // QLVXN3-R1, QLVXN3, N7, W7, P7
    {{"75"}, {256, 129, kAll}},                              // QLLINK
    {{"71", "70", "72", "40"}, {64, 984, kAll}},             // PWLINK-W/-V, PWREP-3, QLVXJ7-CX
    {{"41", "42"}, {64, 436, kAll}},                         // QLVXCZ-R1, QLVXCZ-CX
    {{"50", "51"}, {64, 956, kAll}},                         // QLVXG7, QLVXG7-R1
    {{"54", "55", "56", "57"}, {64, 956, kAll}},             // QLVXH7, H7-R1, H8, H8-R1
    {{"80", "81"}, {64, 1436, kAll}},                        // QLVX468-3D, -3Y
    {{"82", "83", "87", "84"}, {64, 385, kWholeBlocksOnly}}, // QLVX468-3F/-3K/-RZ3, KT550
    {{"20", "21", "22", "23", "24"}, {64, 984, kAll}},       // QL920DA-*
    {{"90"}, {64, 984, kAll}},                               // PWGPRS-2
    {{"13", "14"}, {256, 248, kAll}},                        // QL300GA2, QL300GA4
    {{"11", "12", "15", "16"}, {256, 248, kAll}},            // QL310GA2/4-G4, -G2
    {{"10"}, {512, 124, kAll}},                              // QL310GA-G5
}};

} // namespace

int BlockCountFor(const BlockLayout& layout, qint64 imageBytes) {
    if (imageBytes <= 0) {
        return 0;
    }
    const qint64 whole = imageBytes / layout.BlockSize;
    const qint64 partial = (!layout.wholeBlocksOnly && imageBytes % layout.BlockSize != 0) ? 1 : 0;
    return static_cast<int>(qMin<qint64>(whole + partial, layout.MaxBlocks));
}

const BlockLayout* FindBlockLayout(QStringView deviceTypeCode) {
    for (const LayoutRow& row : kLayouts) {
        for (const char* code : row.codes) {
            if (code != nullptr && deviceTypeCode == QLatin1StringView(code)) {
                return &row.layout;
            }
        }
    }
    return nullptr;
}

} // namespace uprovia
