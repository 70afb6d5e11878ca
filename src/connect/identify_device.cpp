/*
 * Reads the loader's identity and the model to check against the file header. IdentifyDevice takes
 * the kind's row, sends its identify request when the row has one, then cuts caption and model
 * from the exchanger's latest reply. With no request, that reply is whatever the last exchange
 * left, so nothing may be exchanged between the entry poll and this call. ModelsMatch and
 * HowModelsDiffer compare the texts it returns.
 */
#include "connect/identify_device.h"

#include "commands/command_text.h"
#include "connect/identify_rows.h"
#include "link/exchanger.h"
#include "link/link_text.h"

namespace uprovia {
namespace {

// A range past the end yields what exists.
QByteArray Characters(const QByteArray& text, const CharacterRange& range) {
    // Both ends count from 1 and both are included: {8, 23} gives mid(7, 16), the reply's bytes 8
    // through 23.
    return text.mid(range.from - 1, range.to - range.from + 1);
}

bool IsTrimmed(char c) {
    // Space and every byte below it; the cast keeps bytes from 0x80 up from reading as negative,
    // so they are kept.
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
                                             int deviceId, const QByteArray& headerText,
                                             QString* why) {
    const IdentifyRow* row = FindIdentifyRow(deviceTypeCode);
    if (row == nullptr) {
        if (why != nullptr) {
            *why =
                QStringLiteral("no identification row for device kind \"%1\"").arg(deviceTypeCode);
        }
        return std::nullopt;
    }
    if (row->ask.exchange != nullptr) {
        const QByteArray command = ExpandCommand(row->ask.command, deviceId);
        const ExchangeResult result = exchanger.exchange(*row->ask.exchange, command);
        const int length = exchanger.reply().ReplyLength;
        // The length counts even for rows with mustPass false: for those a reply failing its check
        // still passes when its length is right, and one of the wrong length fails whatever its
        // check said.
        if ((row->ask.mustPass && !result.accepted()) || length != row->ask.length) {
            if (why != nullptr) {
                // A reply of the wrong length says more than its check: the kind's rows that
                // ignore the check still refuse it.
                const bool replied = result.accepted() || result.end == ExchangeEnd::BadCheck ||
                                     result.end == ExchangeEnd::TooShort;
                *why = QStringLiteral("identify request \"%1\": %2")
                           .arg(PrintableBytes(command),
                                replied && length != row->ask.length
                                    ? QStringLiteral("a reply of %1 bytes where %2 are expected")
                                          .arg(length)
                                          .arg(row->ask.length)
                                    : DescribeExchangeEnd(result));
            }
            return std::nullopt;
        }
    }
    const QByteArray& reply = exchanger.reply().ReplyText;
    Identification id;
    id.deviceCaption = Characters(reply, row->shown);
    // With DeviceText::None, fileText stays empty and ModelsMatch passes without comparing.
    id.compare = row->model.device != DeviceText::None;
    switch (row->model.device) {
    case DeviceText::ReplyRange:
        id.deviceText = Characters(reply, row->model.replyRange);
        break;
    case DeviceText::CaptionHead:
        // left(n) past the end gives the whole caption.
        id.deviceText = id.deviceCaption.left(row->model.captionHead);
        break;
    case DeviceText::WholeCaption:
        id.deviceText = id.deviceCaption;
        break;
    case DeviceText::None:
        break;
    }
    if (id.compare) {
        // For kind "11" the model is reply characters 7..16, ten bytes, and fileHead is 10, so
        // both sides have the same width.
        id.fileText = headerText.left(row->model.fileHead);
    }
    return id;
}

bool ModelsMatch(const Identification& identification) {
    return !identification.compare || TrimSpacesAndControls(identification.deviceText) ==
                                          TrimSpacesAndControls(identification.fileText);
}

QString HowModelsDiffer(const Identification& identification) {
    const QByteArray device = TrimSpacesAndControls(identification.deviceText);
    const QByteArray file = TrimSpacesAndControls(identification.fileText);
    // Device "ABC-12X" against file "ABC-12" names the extra "X".
    if (device.size() > file.size() && device.startsWith(file)) {
        return QStringLiteral("the device's model is the file's followed by \"%1\"")
            .arg(PrintableBytes(device.mid(file.size())));
    }
    if (file.size() > device.size() && file.startsWith(device)) {
        return QStringLiteral("the file's model is the device's followed by \"%1\"")
            .arg(PrintableBytes(file.mid(device.size())));
    }
    // Copies, since replace changes the array it is called on.
    QByteArray deviceBare = device;
    QByteArray fileBare = file;
    // Only the space byte is dropped here; other low bytes were trimmed at the ends only. "AB 12"
    // against "AB12" lands here.
    if (deviceBare.replace(' ', QByteArray()) == fileBare.replace(' ', QByteArray())) {
        return QStringLiteral("they differ in spaces only");
    }
    // Empty: no likeness a reader would overlook.
    return {};
}

} // namespace uprovia
