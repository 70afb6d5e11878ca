#include "connect/identify_device.h"

#include "connect/command_text.h"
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

struct IdentifyRow {
    const char* kinds;
    const FrameFormat* format; // nullptr: the entry reply already identified the device
    const char* request;
    bool resultMustPass; // false: only the reply's length counts
    int length;          // the ReplyLength that is accepted; 0: always accepted
    int shownFrom, shownTo;
    DeviceText rule;
    int deviceFrom, deviceTo; // ReplyRange: characters; CaptionHead: deviceTo is n
    int fileHead;             // the first n characters of the file's header text
};

// Characters are counted from 1, the reply's start byte being character 1.
const std::array<IdentifyRow, 8> kIdentifyRows = {{
    {"10", nullptr, nullptr, false, 0, 8, 23, DeviceText::CaptionHead, 0, 7, 7},
    {"13 14", &kSohXorEtx, "{ID}B", true, 25, 7, 17, DeviceText::ReplyRange, 7, 17, 11},
    {"11 12 15 16", &kSohXorEtx, "{ID}B", true, 25, 7, 17, DeviceText::ReplyRange, 7, 16, 10},
    {"20 21 22 23 24", &kSohXor, "B", false, 21, 3, 18, DeviceText::None, 0, 0, 0},
    {"36 34 35 39 37 38", &kSohXor, "B", false, 13, 3, 10, DeviceText::None, 0, 0, 0},
    {"40 41 42 72 90 70 71 50 51 54 55 56 57 43 30 31 32 33", &kSohXor, "B", false, 21, 3, 12,
     DeviceText::WholeCaption, 0, 0, 10},
    {"80 81 82 83 87 84", &kSohXor, "B", false, 21, 3, 11, DeviceText::WholeCaption, 0, 0, 9},
    {"75", &kHtXor, "{SA}zb", true, 25, 7, 12, DeviceText::CaptionHead, 0, 6, 6},
}};

// Characters from..to (1-based, inclusive); a range past the end yields what exists.
QByteArray Characters(const QByteArray& text, int from, int to) {
    return text.mid(from - 1, to - from + 1);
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
    if (row->format != nullptr) {
        const bool passed = exchanger.exchange(*row->format, ExpandCommand(row->request, deviceId));
        if ((row->resultMustPass && !passed) || exchanger.reply().ReplyLength != row->length) {
            return std::nullopt;
        }
    }
    const QByteArray& reply = exchanger.reply().ReplyText;
    Identification id;
    id.deviceCaption = Characters(reply, row->shownFrom, row->shownTo);
    id.compare = row->rule != DeviceText::None;
    switch (row->rule) {
    case DeviceText::ReplyRange:
        id.deviceText = Characters(reply, row->deviceFrom, row->deviceTo);
        break;
    case DeviceText::CaptionHead:
        id.deviceText = id.deviceCaption.left(row->deviceTo);
        break;
    case DeviceText::WholeCaption:
        id.deviceText = id.deviceCaption;
        break;
    case DeviceText::None:
        break;
    }
    if (id.compare) {
        id.fileText = headerText.left(row->fileHead);
    }
    return id;
}

bool ModelsMatch(const Identification& identification) {
    return !identification.compare || TrimSpacesAndControls(identification.deviceText) ==
                                          TrimSpacesAndControls(identification.fileText);
}

} // namespace uprovia
