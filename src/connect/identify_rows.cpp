/*
 * Holds, per group of device kinds, how the loader is asked who it is and where the caption and
 * model sit in its reply. FindIdentifyRow scans the rows in order and returns the first whose
 * kinds hold the code. Kind "10" has no request and reads the reply already in the exchanger. Rows
 * with no model, such as "20 21 22 23 24", pass the model check without comparing.
 */
#include "connect/identify_rows.h"

#include "commands/command_text.h"

#include <array>

namespace uprovia {
namespace {

// Each DeviceTypeCode of the device catalogue stands in exactly one row.
const std::array<IdentifyRow, 8> kIdentifyRows = {{
    {.kinds = "10",
     .shown = {8, 23},
     .model = {.device = DeviceText::CaptionHead, .captionHead = 7, .fileHead = 7}},
    {.kinds = "13 14",
     .ask = {.exchange = &kSohXorEtx, .command = "{ID}B", .mustPass = true, .length = 25},
     .shown = {7, 17},
     .model = {.device = DeviceText::ReplyRange, .replyRange = {7, 17}, .fileHead = 11}},
    {.kinds = "11 12 15 16",
     .ask = {.exchange = &kSohXorEtx, .command = "{ID}B", .mustPass = true, .length = 25},
     .shown = {7, 17},
     .model = {.device = DeviceText::ReplyRange, .replyRange = {7, 16}, .fileHead = 10}},
    {.kinds = "20 21 22 23 24",
     .ask = {.exchange = &kSohXor, .command = "B", .length = 21},
     .shown = {3, 18}},
    {.kinds = "36 34 35 39 37 38",
     .ask = {.exchange = &kSohXor, .command = "B", .length = 13},
     .shown = {3, 10}},
    {.kinds = "40 41 42 72 90 70 71 50 51 54 55 56 57 43 30 31 32 33",
     .ask = {.exchange = &kSohXor, .command = "B", .length = 21},
     .shown = {3, 12},
     .model = {.device = DeviceText::WholeCaption, .fileHead = 10}},
    {.kinds = "80 81 82 83 87 84",
     .ask = {.exchange = &kSohXor, .command = "B", .length = 21},
     .shown = {3, 11},
     .model = {.device = DeviceText::WholeCaption, .fileHead = 9}},
    {.kinds = "75",
     .ask = {.exchange = &kHtXor, .command = "{SA}zb", .mustPass = true, .length = 25},
     .shown = {7, 12},
     .model = {.device = DeviceText::CaptionHead, .captionHead = 6, .fileHead = 6}},
}};

} // namespace

// The span views the static array, so it stays valid for the program's life.
std::span<const IdentifyRow> IdentifyRows() {
    return kIdentifyRows;
}

const IdentifyRow* FindIdentifyRow(const QString& deviceTypeCode) {
    for (const IdentifyRow& row : kIdentifyRows) {
        if (KindIn(row.kinds, deviceTypeCode)) {
            return &row;
        }
    }
    // No row holds the code; IdentifyDevice then fails with a reason.
    return nullptr;
}

} // namespace uprovia
