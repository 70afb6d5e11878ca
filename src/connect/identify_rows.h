#pragma once

#include "link/frames.h"

#include <QString>

#include <span>

namespace uprovia {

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

// Every row, in the order they are tested.
std::span<const IdentifyRow> IdentifyRows();

// The row holding the kind; nullptr for an unknown or empty code.
const IdentifyRow* FindIdentifyRow(const QString& deviceTypeCode);

} // namespace uprovia
