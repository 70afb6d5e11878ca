/*
 * Simulates one device: for each request it decides whether the frame reaches it, whether it is an
 * entry request or a loader command, and answers from a simulated flash. receive() is the entry
 * point; it checks the frame's check digits, the silent fault, the line speed and the loader
 * state, then calls answerEntry(), or parseCommand() and then answerCommand(). Every reply goes
 * through reply(), which applies the bad-check and lateness faults and collects reply records.
 * receive() logs those records after the request record. Counted faults in options_.faults are
 * decremented as they fire.
 */
#include "simulated_device.h"

#include "confirmation_codes.h"
#include "wire_format.h"

namespace uprovia::devsim {
namespace {

// In debug builds an unknown code asserts; otherwise the first known kind is used.
const DeviceKind& KindFor(const QString& code) {
    const DeviceKind* kind = FindDeviceKind(code.toLatin1());
    Q_ASSERT(kind != nullptr);
    return kind != nullptr ? *kind : DeviceKinds().front();
}

// Upper-case hex only: the station formats addresses with "%04X".
std::optional<std::uint32_t> ParseAddress(QByteArrayView digits) {
    // Empty digits parse as 0 and lower-case letters are rejected; "1A0F" gives 0x1A0F.
    std::uint32_t value = 0;
    for (const char c : digits) {
        int nibble = -1;
        if (c >= '0' && c <= '9') {
            nibble = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            nibble = c - 'A' + 10;
        }
        if (nibble < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint32_t>(nibble);
    }
    return value;
}

// The value of an upper-case hex digit; -1 for anything else.
int Nibble(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<QByteArray> ParseHexData(QByteArrayView digits) {
    // Odd digit counts are rejected; "0AFF" gives the bytes 0x0A and 0xFF, and empty digits give
    // an empty array.
    if (digits.size() % 2 != 0) {
        return std::nullopt;
    }
    QByteArray data(digits.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i) {
        const int high = Nibble(digits[2 * i]);
        const int low = Nibble(digits[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        data[i] = static_cast<char>(high * 16 + low);
    }
    return data;
}

// Cuts or space-pads to exactly width bytes: "AB" at width 4 becomes "AB  ".
QByteArray Fit(QByteArrayView text, qsizetype width) {
    QByteArray field = text.first(std::min(text.size(), width)).toByteArray();
    return field.leftJustified(width, ' ');
}

} // namespace

// idText_ is the ID zero-padded to four digits, and shortAddress_ is 'A' plus its last two digits:
// ID 42 gives "0042" and "A42".
SimulatedDevice::SimulatedDevice(DeviceOptions options)
    : options_(std::move(options)), kind_(KindFor(options_.kind)),
      flash_(kind_.flashBase, kind_.flashEnd, kind_.sectorSize),
      idText_(QByteArray::number(options_.id).rightJustified(4, '0')),
      shortAddress_('A' + idText_.sliced(2)) {
    // Made once: every request is compared with them.
    for (const EntryRequest& entry : kind_.entries) {
        // entryTexts_ keeps the order of kind_.entries, which isEntryRequest() relies on to pair
        // them by index.
        entryTexts_.append(entryText(entry));
    }
    // An image longer than the flash holds what fits: a real device keeps no more either.
    const QByteArray held = options_.flashImage.left(flash_.bytes().size());
    // The starting image is programmed with the overwrite flag set, as the kinds without an erase
    // command program their writes.
    flash_.program(flash_.base(), held, true);
    clock_.start();
}

int SimulatedDevice::runningBaud() const {
    return options_.runningBaud > 0 ? options_.runningBaud : kind_.runningBaud;
}

int SimulatedDevice::loaderBaud() const {
    // Kinds with no loader speed of their own keep the running speed in the loader.
    return kind_.loaderBaud > 0 ? kind_.loaderBaud : runningBaud();
}

int SimulatedDevice::listeningBaud() const {
    // receive() compares the line speed with this, so entering or leaving the loader changes which
    // speed gets through.
    return inLoader_ ? loaderBaud() : runningBaud();
}

QByteArray SimulatedDevice::modelField() const {
    // A model from the options replaces the kind's own; either is fitted to the kind's model
    // width.
    return Fit(options_.model.isEmpty() ? QByteArray(kind_.model) : options_.model,
               kind_.modelWidth);
}

void SimulatedDevice::record(const FrameRecord& entry) {
    // Frames are kept only with keepFrames_, but the sink, if set, sees every record either way.
    if (keepFrames_) {
        frames_.append(entry);
    }
    if (sink_) {
        sink_(entry);
    }
}

ReplyFrame SimulatedDevice::replyFrameFor(RequestFrame frame) const {
    switch (frame) {
    case RequestFrame::SohCrc:
        return ReplyFrame::EtxCrc;
    case RequestFrame::HtXor:
        return ReplyFrame::LfXor;
    case RequestFrame::Sum:
        return ReplyFrame::Sum;
    case RequestFrame::SohXor:
        break;
    }
    // A plain SOH XOR request is answered with ETX in the IdEtx dialect and with STX otherwise.
    return kind_.dialect == LoaderDialect::IdEtx ? ReplyFrame::EtxXor : ReplyFrame::StxXor;
}

QByteArray SimulatedDevice::entryText(const EntryRequest& entry) const {
    const QByteArray id = deviceIdText();
    QByteArray text(entry.text);
    // The placeholders take the four-digit ID and its last three or two digits: ID 42 gives 0042,
    // 042 and 42, and {SHORT} gives A42.
    text.replace("{ID4}", id).replace("{ID3}", id.sliced(1)).replace("{ID2}", id.sliced(2));
    text.replace("{SHORT}", shortAddress());
    if (entry.code != nullptr) {
        const QByteArray& wanted = options_.faults.entryCode;
        // A configured entry code replaces the kind's own code in the expected text.
        text.replace("{CODE}", wanted.isEmpty() ? QByteArray(entry.code) : wanted);
    }
    return text;
}

bool SimulatedDevice::isEntryRequest(const Request& request) const {
    for (qsizetype i = 0; i < kind_.entries.size(); ++i) {
        // Both the frame and the expanded text must match the same entry.
        if (kind_.entries[i].frame == request.frame && entryTexts_[i] == request.text) {
            return true;
        }
    }
    return false;
}

bool SimulatedDevice::takeFault(QMap<int, int>& faults, int key) {
    auto it = faults.find(key);
    // A missing key or a spent count means no fault; a count of 2 fires on the next two calls,
    // then stops.
    if (it == faults.end() || it.value() <= 0) {
        return false;
    }
    --it.value();
    return true;
}

SimulatedDevice::ReplyFaults SimulatedDevice::takeReplyFaults(QByteArrayView name,
                                                              QByteArrayView word) {
    ReplyFaults faults;
    // The command's name is tried before the generic word, and only the first matching counter is
    // spent. Bad check and lateness are drawn separately, so one reply can carry both.
    for (const QByteArrayView key : {name, word}) {
        auto it = options_.faults.badCheck.find(key.toByteArray());
        if (it != options_.faults.badCheck.end() && it.value() > 0) {
            --it.value();
            faults.badCheck = true;
            break;
        }
    }
    for (const QByteArrayView key : {name, word}) {
        auto it = options_.faults.late.find(key.toByteArray());
        if (it != options_.faults.late.end() && it->count > 0) {
            --it->count;
            faults.lateMs = it->ms;
            break;
        }
    }
    return faults;
}

int SimulatedDevice::blockOf(std::uint32_t address) const {
    // Unsigned division from the flash base: with base 0x8000 and 256-byte blocks, address 0x8300
    // is block 3.
    return static_cast<int>((address - kind_.flashBase) /
                            static_cast<std::uint32_t>(kind_.blockSize));
}

QByteArray SimulatedDevice::reply(ReplyFrame frame, QByteArrayView body, ReplyFaults faults) {
    const bool badCheck = faults.badCheck;
    // receive() reads lateMs_ back and reports it only when a reply was made.
    lateMs_ = faults.lateMs;
    QByteArray bytes;
    if (options_.faults.noise) {
        // A fixed run of noise bytes goes before the frame, and the recorded wire size and bytes
        // include it.
        bytes = QByteArrayLiteral("\x7f#?~%\x1b");
    }
    bytes += BuildReply(frame, body, badCheck);
    if (!recording()) {
        return bytes;
    }
    QByteArray note = badCheck ? "bad check" : "";
    if (faults.lateMs > 0) {
        note += QByteArray(note.isEmpty() ? "" : "; ") + "late by " +
                QByteArray::number(faults.lateMs) + " ms";
    }
    // The third field is false here and true for the request record in receive(). The wire size is
    // set afterwards so that it counts the noise too.
    replies_.append({static_cast<double>(clock_.nsecsElapsed()) / 1e6,
                     lineBaud_,
                     false,
                     ReplyFrameName(frame),
                     body.toByteArray(),
                     note,
                     0,
                     {}});
    replies_.last().wireBytes = bytes.size();
    replies_.last().wire = bytes;
    return bytes;
}

QByteArray SimulatedDevice::identificationBody(QByteArrayView requestText, ReplyFrame frame) const {
    // Sized so the whole reply, frame included, is identReplyLength bytes; the body starts as
    // spaces.
    QByteArray body(kind_.identReplyLength - ReplyOverhead(frame), ' ');
    // modelAt counts from 1 and includes the start byte, hence 2 less: modelAt 10 puts the model
    // at body index 8.
    const qsizetype modelIndex = kind_.modelAt - 2; // character 1 is the start byte
    // The request text is echoed up to the model column and cut there if it is longer.
    const QByteArrayView head = requestText.first(std::min(requestText.size(), modelIndex));
    body.replace(0, head.size(), head.toByteArray());
    body.replace(modelIndex, kind_.modelWidth, modelField());
    return body;
}

DeviceAnswer SimulatedDevice::receive(const Request& request, int lineBaud) {
    const double arrivedMs = recording() ? static_cast<double>(clock_.nsecsElapsed()) / 1e6 : 0;
    replies_.clear();
    lineBaud_ = lineBaud;
    lateMs_ = 0;
    DeviceAnswer answer;
    QByteArray note;
    // The order of these checks decides the note: a bad check hides every other reason, and a
    // silent device is noted as silent even at a wrong speed.
    if (!request.checkOk) {
        note = "bad check";
    } else if (options_.faults.silent) {
        note = "silent";
    } else if (lineBaud != 0 && lineBaud != listeningBaud()) {
        // A wrong line speed garbles every character on a real line; nothing gets through.
        note = "line at " + QByteArray::number(lineBaud) + ", listening at " +
               QByteArray::number(listeningBaud());
    } else if (inLoader_ && kind_.dialect != LoaderDialect::Crc && isEntryRequest(request)) {
        // The loader has no entry command: a station that sends it again (its recipe sends it
        // twice, or it reconnects after a hang-up) hears nothing until it polls the loader.
        // Kind 10's loader takes the request as its poll, below.
        note = "the loader ignores the entry request";
    } else if (isEntryRequest(request)) {
        answer = answerEntry(request, note);
    } else if (!inLoader_) {
        note = "running program ignores it";
    } else if (const auto command = parseCommand(request.text, note)) {
        answer = answerCommand(request, *command, note);
    }
    answer.note = note;
    // Lateness applies only when there is a reply; silence is never late.
    answer.lateMs = answer.reply.isEmpty() ? 0 : lateMs_;
    if (!recording()) {
        return answer;
    }
    record({arrivedMs,
            lineBaud,
            true,
            RequestFrameName(request.frame),
            request.text,
            note,
            request.wireBytes,
            {},
            request.wire});
    for (const FrameRecord& out : replies_) {
        record(out);
    }
    return answer;
}

DeviceAnswer SimulatedDevice::answerEntry(const Request& request, QByteArray& note) {
    DeviceAnswer answer;
    const ReplyFrame frame = replyFrameFor(request.frame);
    // pollsSeen_ is shared with the Poll command. With answerPollFrom 3, the first two polls are
    // ignored and the third is answered.
    if (kind_.dialect == LoaderDialect::Crc) {
        // This kind's entry request is also its poll and its identification.
        if (++pollsSeen_ < options_.faults.answerPollFrom) {
            note = "poll ignored";
            return answer;
        }
        // This kind enters the loader only when it answers a poll.
        inLoader_ = true;
        answer.reply =
            reply(frame, identificationBody(request.text, frame), takeReplyFaults("Zx", "entry"));
        return answer;
    }
    inLoader_ = true;
    note = "enters the loader";
    // The other dialects echo the entry text back.
    answer.reply = reply(frame, request.text, takeReplyFaults("Zx", "entry"));
    return answer;
}

std::optional<SimulatedDevice::ParsedCommand> SimulatedDevice::parseCommand(QByteArrayView text,
                                                                            QByteArray& why) const {
    QByteArray prefix;
    // The Plain dialect uses these names with no prefix; a null name is a command the dialect
    // lacks.
    const char* names[7] = {"A", "B", "E",    "P",
                            "R", "X", nullptr}; // poll ident erase prog read run
    switch (kind_.dialect) {
    case LoaderDialect::Plain:
        break;
    case LoaderDialect::IdEtx:
        prefix = deviceIdText();
        break;
    case LoaderDialect::Short:
        prefix = shortAddress();
        names[0] = "za", names[1] = "zb", names[2] = "ze", names[3] = "zp", names[4] = "zr",
        names[5] = "zx";
        break;
    case LoaderDialect::Crc:
        prefix = deviceIdText();
        names[0] = nullptr, names[1] = nullptr, names[2] = nullptr, names[3] = "Zp",
        names[4] = "Zv", names[5] = "Zr";
        break;
    }
    // Every loader command starts with the dialect's prefix; the Plain prefix is empty, so any
    // text passes this test.
    if (!text.startsWith(prefix)) {
        why = "for another device";
        return std::nullopt;
    }
    const QByteArrayView rest = text.sliced(prefix.size());
    const auto make = [&](Command command, const char* name) {
        // head is the prefix plus the command name, which replies echo.
        ParsedCommand parsed{command, name, prefix + name, 0, {}};
        return parsed;
    };
    if (names[0] && rest == QByteArrayView(names[0])) {
        return make(Command::Poll, names[0]);
    }
    if (names[1] && rest == QByteArrayView(names[1])) {
        return make(Command::Identify, names[1]);
    }
    const QByteArray runText =
        kind_.dialect == LoaderDialect::Crc ? QByteArray("Zr") + kRunCode10 : QByteArray(names[5]);
    if (rest == runText) {
        return make(Command::Run, names[5]);
    }
    const int digits = kind_.addressDigits;
    const auto withAddress = [&](Command command,
                                 const char* name) -> std::optional<ParsedCommand> {
        const QByteArrayView name_ = name;
        // An address command is the name, exactly addressDigits upper-case hex digits, then data
        // for program only. With prefix 0007 and four digits, "0007R1A00" reads at 0x1A00.
        if (!rest.startsWith(name_) || rest.size() < name_.size() + digits) {
            return std::nullopt;
        }
        const auto address = ParseAddress(rest.sliced(name_.size(), digits));
        if (!address) {
            return std::nullopt;
        }
        ParsedCommand parsed = make(command, name);
        parsed.address = *address;
        const QByteArrayView tail = rest.sliced(name_.size() + digits);
        if (command == Command::Program) {
            const auto data = ParseHexData(tail);
            // Program data must be an even, nonzero count of upper-case hex digits.
            if (!data || data->isEmpty()) {
                return std::nullopt;
            }
            parsed.data = *data;
        } else if (!tail.isEmpty()) {
            return std::nullopt;
        }
        return parsed;
    };
    // A whole-flash erase is the bare name and exists only for kinds whose erase rule is All;
    // sector kinds need an address.
    if (names[2] && rest == QByteArrayView(names[2]) && kind_.erase == EraseRule::All) {
        return make(Command::EraseAll, names[2]);
    }
    if (names[2] && kind_.erase == EraseRule::Sector) {
        if (auto parsed = withAddress(Command::Erase, names[2])) {
            return parsed;
        }
    }
    if (auto parsed = withAddress(Command::Program, names[3])) {
        return parsed;
    }
    if (auto parsed = withAddress(Command::Read, names[4])) {
        return parsed;
    }
    why = "unknown command";
    return std::nullopt;
}

DeviceAnswer SimulatedDevice::answerCommand(const Request& request, const ParsedCommand& command,
                                            QByteArray& note) {
    DeviceAnswer answer;
    // Each dialect accepts loader commands in one frame only: Crc in SOH CRC, Short in HT XOR, and
    // the others in SOH XOR.
    if (kind_.dialect == LoaderDialect::Crc     ? request.frame != RequestFrame::SohCrc
        : kind_.dialect == LoaderDialect::Short ? request.frame != RequestFrame::HtXor
                                                : request.frame != RequestFrame::SohXor) {
        note = "wrong frame for the loader";
        return answer;
    }
    const ReplyFrame frame = replyFrameFor(request.frame);
    Faults& faults = options_.faults;
    switch (command.command) {
    case Command::Poll: {
        // Polls are counted together with answerEntry(). The body is the request text plus "
        // READY", fitted to pollReplyLength less the frame's overhead.
        if (++pollsSeen_ < faults.answerPollFrom) {
            note = "poll ignored";
            return answer;
        }
        const qsizetype length = kind_.pollReplyLength - ReplyOverhead(frame);
        answer.reply = reply(frame, Fit(request.text + " READY", length),
                             takeReplyFaults(command.name, "poll"));
        return answer;
    }
    case Command::Identify:
        answer.reply = reply(frame, identificationBody(request.text, frame),
                             takeReplyFaults(command.name, "identify"));
        return answer;
    case Command::EraseAll:
        flash_.eraseAll();
        answer.reply = reply(frame, request.text, takeReplyFaults(command.name, "erase"));
        return answer;
    case Command::Erase: {
        // dropErase is keyed by address and counts down like the other drop faults.
        auto it = faults.dropErase.find(command.address);
        if (it != faults.dropErase.end() && it.value() > 0) {
            --it.value();
            note = "erase dropped";
            return answer;
        }
        if (!flash_.eraseSector(command.address)) {
            note = "address outside the flash";
            return answer;
        }
        answer.reply = reply(frame, request.text, takeReplyFaults(command.name, "erase"));
        return answer;
    }
    case Command::Program: {
        const int block = blockOf(command.address);
        // Write and read drops are keyed by block number, not by address.
        if (takeFault(faults.dropWrite, block)) {
            note = "write dropped";
            return answer;
        }
        // The kind without an erase command writes over what is there.
        if (!flash_.program(command.address, command.data, kind_.erase == EraseRule::None)) {
            note = "address outside the flash";
            return answer;
        }
        // Corruption damages the block after it is written, yet the device still replies as if the
        // write succeeded.
        if (faults.corrupt.contains(block)) {
            flash_.damage(command.address);
            note = "block corrupted";
        }
        // The reply echoes the command head and the address digits only, not the data.
        const QByteArray body =
            command.head + request.text.mid(command.head.size(), kind_.addressDigits);
        answer.reply = reply(frame, body, takeReplyFaults(command.name, "program"));
        if (block == faults.hangupAfterBlock) {
            // Once: a device whose line comes back is programmed to the end next time.
            answer.hangUp = true;
            faults.hangupAfterBlock = -1;
            note += note.isEmpty() ? "" : "; ";
            note += "the line drops after this reply";
        }
        return answer;
    }
    case Command::Read: {
        const int block = blockOf(command.address);
        if (takeFault(faults.dropRead, block)) {
            note = "read dropped";
            return answer;
        }
        // A whole block is read from the address; an empty result means the address lies outside
        // the flash.
        const QByteArray data = flash_.read(command.address, kind_.blockSize);
        if (data.isEmpty()) {
            note = "address outside the flash";
            return answer;
        }
        // The hex digits follow the command letters, where the verify step reads them.
        QByteArray hex = wire::UpperHex(data);
        if (faults.lowercaseRead) {
            // With this fault the hex digits are sent in lower case.
            hex = hex.toLower();
        }
        answer.reply = reply(frame, command.head + hex, takeReplyFaults(command.name, "read"));
        return answer;
    }
    case Command::Run:
        // started_ and runCount_ persist. Leaving the loader means the next request must be an
        // entry request again.
        started_ = true;
        ++runCount_;
        inLoader_ = false; // the new firmware runs; the next connect enters the loader again
        answer.started = true;
        answer.reply = reply(frame, request.text, takeReplyFaults(command.name, "run"));
        return answer;
    }
    return answer;
}

} // namespace uprovia::devsim
