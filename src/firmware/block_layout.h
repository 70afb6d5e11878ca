#pragma once

#include <QStringView>

#include <array>
#include <span>

namespace uprovia {

// How a device kind's loader takes the image: blocks of BlockSize bytes, at most MaxBlocks of
// them. A partial last block is sent (its bytes after the image read 0xFF) unless the kind
// takes whole blocks only.
struct BlockLayout {
    int BlockSize = 0;
    int MaxBlocks = 0;
    bool wholeBlocksOnly = false;
};

// The largest image the kind takes, in bytes: MaxBlocks * BlockSize.
constexpr int LargestImage(const BlockLayout& layout) {
    return layout.MaxBlocks * layout.BlockSize;
}

// The number of blocks an image of imageBytes bytes gives: at most MaxBlocks; a partial last
// block counts unless the kind takes whole blocks only.
int BlockCountFor(const BlockLayout& layout, qint64 imageBytes);

// The kinds that share one layout.
struct LayoutRow {
    std::array<const char*, 6> codes = {}; // in test order; unused places are nullptr
    BlockLayout layout = {};
};

// Every row, in the order they are tested.
std::span<const LayoutRow> LayoutRows();

// The layout for a DeviceTypeCode, compared as exact text; nullptr for an unknown or empty code.
const BlockLayout* FindBlockLayout(QStringView deviceTypeCode);

} // namespace uprovia
