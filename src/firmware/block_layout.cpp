/*
 * Looks up how a device kind's loader takes a firmware image and how many blocks an image makes.
 * The kinds are grouped into rows of up to six DeviceTypeCodes that share one BlockLayout, and
 * both the lookup and the row listing read the same constant table. Unused code places in a row
 * are nullptr and are skipped. The pointer FindBlockLayout returns points into that static table,
 * so it stays valid for the whole program.
 */
#include "firmware/block_layout.h"

#include <QLatin1StringView>

#include <array>

namespace uprovia {
namespace {

// Each DeviceTypeCode of the device catalogue stands in exactly one row.
constexpr std::array<LayoutRow, 14> kLayouts{{
    // QLVXP7/N7/W7-R1, -R2
    {.codes = {"36", "34", "35", "39", "37", "38"}, .layout = {.BlockSize = 64, .MaxBlocks = 984}},
    // QLVXN3-R1, QLVXN3, N7, W7, P7
    {.codes = {"43", "30", "31", "32", "33"}, .layout = {.BlockSize = 64, .MaxBlocks = 513}},
    // QLLINK
    {.codes = {"75"}, .layout = {.BlockSize = 256, .MaxBlocks = 129}},
    // PWLINK-W/-V, PWREP-3, QLVXJ7-CX
    {.codes = {"71", "70", "72", "40"}, .layout = {.BlockSize = 64, .MaxBlocks = 984}},
    // QLVXCZ-R1, QLVXCZ-CX
    {.codes = {"41", "42"}, .layout = {.BlockSize = 64, .MaxBlocks = 436}},
    // QLVXG7, QLVXG7-R1
    {.codes = {"50", "51"}, .layout = {.BlockSize = 64, .MaxBlocks = 956}},
    // QLVXH7, H7-R1, H8, H8-R1
    {.codes = {"54", "55", "56", "57"}, .layout = {.BlockSize = 64, .MaxBlocks = 956}},
    // QLVX468-3D, -3Y
    {.codes = {"80", "81"}, .layout = {.BlockSize = 64, .MaxBlocks = 1436}},
    // QLVX468-3F/-3K/-RZ3, KT550
    {.codes = {"82", "83", "87", "84"},
     .layout = {.BlockSize = 64, .MaxBlocks = 385, .wholeBlocksOnly = true}},
    // QL920DA-*
    {.codes = {"20", "21", "22", "23", "24"}, .layout = {.BlockSize = 64, .MaxBlocks = 984}},
    // PWGPRS-2
    {.codes = {"90"}, .layout = {.BlockSize = 64, .MaxBlocks = 984}},
    // QL300GA2, QL300GA4
    {.codes = {"13", "14"}, .layout = {.BlockSize = 256, .MaxBlocks = 248}},
    // QL310GA2/4-G4, -G2
    {.codes = {"11", "12", "15", "16"}, .layout = {.BlockSize = 256, .MaxBlocks = 248}},
    // QL310GA-G5
    {.codes = {"10"}, .layout = {.BlockSize = 512, .MaxBlocks = 124}},
}};

} // namespace

// The rows come back in table order, which is the order FindBlockLayout tries them.
std::span<const LayoutRow> LayoutRows() {
    return kLayouts;
}

int BlockCountFor(const BlockLayout& layout, qint64 imageBytes) {
    // An empty or negative size gives no blocks, before any division is done.
    if (imageBytes <= 0) {
        return 0;
    }
    // Example with BlockSize 64 and MaxBlocks 513: 100 bytes gives whole 1 and partial 1, so 2
    // blocks. With the whole-blocks-only row (64, 385), 100 bytes gives 1. 38400 bytes gives 600
    // blocks, which the cap cuts to 513.
    const qint64 whole = imageBytes / layout.BlockSize;
    const qint64 partial = (!layout.wholeBlocksOnly && imageBytes % layout.BlockSize != 0) ? 1 : 0;
    return static_cast<int>(qMin<qint64>(whole + partial, layout.MaxBlocks));
}

const BlockLayout* FindBlockLayout(QStringView deviceTypeCode) {
    for (const LayoutRow& row : kLayouts) {
        // The first row holding the exact code wins, and the nullptr places are passed over before
        // any comparison.
        for (const char* code : row.codes) {
            if (code != nullptr && deviceTypeCode == QLatin1StringView(code)) {
                return &row.layout;
            }
        }
    }
    return nullptr;
}

} // namespace uprovia
