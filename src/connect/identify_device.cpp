#include "connect/identify_device.h"

#include "commands/command_text.h"
#include "link/exchanger.h"

#include <array>

namespace uprovia {
namespace {

// How the device text of the model check is formed.
enum class DeviceText {
    ReplyRange,   // characters from..to of the reply
    CaptionHead,  // the first n characters of pnDevice's caption
    WholeCaption, // pnDevice's whole caption
    None,         // the kind passes the model check without a comparison
};

// Characters are counted from 1, the reply's start byte being character 1; both ends count.
struct CharacterRange {
    int from = 0;
    int to = 0;
};

// What the station sends to ask the loader who it is.
struct IdentifyRequest {
    const FrameFormat* exchange = nullptr; // nullptr: the entry reply already identified it
    const char* command = nullptr;
    bool mustPass = false; // false: only the reply's length counts
    int length = 0;        // the ReplyLength that is accepted
};

// Where the model compared with the file's header text is read.
struct ModelCheck {
    DeviceText device = DeviceText::None;
    CharacterRange replyRange = {}; // ReplyRange: the reply's characters
    int captionHead = 0;            // CaptionHead: the first n characters of the caption
    int fileHead = 0;               // the first n characters of the file's header text
};

struct IdentifyRow {
    const char* kinds = nullptr;
    IdentifyRequest ask = {};
    CharacterRange shown = {}; // the reply's characters pnDevice shows
    ModelCheck model = {};
};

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

// A range past the end yields what exists.
QByteArray Characters(const QByteArray& text, const CharacterRange& range) {
    return text.mid(range.from - 1, range.to - range.from + 1);
}

bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

QByteArray TrimSpacesAndControls(const QByteArray& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsTrimmed(text[begin])) {
        ++begin;
    }
    while (end > begin && IsTrimmed(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

} // namespace

std::optional<Identification> IdentifyDevice(Exchanger& exchanger, const QString& deviceTypeCode,
                                             int deviceId, const QByteArray& headerText) {
    const IdentifyRow* row = nullptr;
    for (const IdentifyRow& candidate : kIdentifyRows) {
        if (KindIn(candidate.kinds, deviceTypeCode)) {
            row = &candidate;
            break;
        }
    }
    if (row == nullptr) {
        return std::nullopt;
    }
    if (row->ask.exchange != nullptr) {
        const bool passed =
            exchanger.exchange(*row->ask.exchange, ExpandCommand(row->ask.command, deviceId));
        if ((row->ask.mustPass && !passed) || exchanger.reply().ReplyLength != row->ask.length) {
            return std::nullopt;
        }
    }
    const QByteArray& reply = exchanger.reply().ReplyText;
    Identification id;
    id.deviceCaption = Characters(reply, row->shown);
    id.compare = row->model.device != DeviceText::None;
    switch (row->model.device) {
    case DeviceText::ReplyRange:
        id.deviceText = Characters(reply, row->model.replyRange);
        break;
    case DeviceText::CaptionHead:
        id.deviceText = id.deviceCaption.left(row->model.captionHead);
        break;
    case DeviceText::WholeCaption:
        id.deviceText = id.deviceCaption;
        break;
    case DeviceText::None:
        break;
    }
    if (id.compare) {
        id.fileText = headerText.left(row->model.fileHead);
    }
    return id;
}

bool ModelsMatch(const Identification& identification) {
    return !identification.compare || TrimSpacesAndControls(identification.deviceText) ==
                                          TrimSpacesAndControls(identification.fileText);
}

} // namespace uprovia
