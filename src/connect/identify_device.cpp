#include "connect/identify_device.h"

#include "commands/command_text.h"
#include "connect/identify_rows.h"
#include "link/exchanger.h"

namespace uprovia {
namespace {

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
    const IdentifyRow* row = FindIdentifyRow(deviceTypeCode);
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
