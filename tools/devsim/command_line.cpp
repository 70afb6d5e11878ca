/*
 * Turns devsim's arguments into a CommandLine: one device, a bus of IDs on one line, or --count
 * devices each on its own TCP port, each with its fault options. SplitAtFaultId first cuts the
 * arguments at every --fault-id and --fault-device. The line's part goes through one
 * QCommandLineParser holding every option, including FaultOptions with wire timing. Each later
 * part gets a parser of its own with only the fault options, plus --model after --fault-device.
 * Order matters: the line's faults and --count must be settled before the aimed parts, since
 * ParseAimedFaults checks count and copies the line's faults as each numbered device's start.
 * CountedDevices later expands the result into one DeviceOptions per counted device.
 */
#include "command_line.h"

#include "device_farm.h"
#include "devsim_server.h"

#include <QCommandLineParser>
#include <QFile>

namespace uprovia::devsim {
namespace {

// Trims the text and, for base 16, drops an optional 0x or 0X prefix, so " 0x200 " gives 512.
// Negative numbers are refused, but out is written even when false is returned.
bool ToInt(const QString& text, int base, int& out) {
    bool ok = false;
    QString digits = text.trimmed();
    if (base == 16 && digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        digits = digits.mid(2);
    }
    out = digits.toInt(&ok, base);
    return ok && out >= 0;
}

// "KEY:COUNT" pairs; the key is read by the caller's base.
bool Pair(const QString& value, int keyBase, int& key, int& count) {
    // Splits at the last colon, which must not be the first character: "0200:2" with base 16 gives
    // key 512 and count 2, while ":3" is refused.
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    return colon > 0 && ToInt(value.left(colon), keyBase, key) &&
           ToInt(value.mid(colon + 1), 10, count);
}

// The fault options: on the whole line before any --fault-id, and for one device after it.
// The wire's timing (--chunk, --wire-rate, --delay) belongs to the line and is taken only
// before.
class FaultOptions {
public:
    // Builds each option, stores it in its member so apply() can query the same option later, and
    // registers it with the parser. The three line-timing options are added only when
    // withLineTiming is set, and that choice is remembered for apply().
    void add(QCommandLineParser& parser, bool withLineTiming) {
        const auto opt = [&](QCommandLineOption& option, const char* name, const char* help,
                             const char* value = nullptr) {
            option = QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(help));
            if (value != nullptr) {
                option.setValueName(QString::fromLatin1(value));
            }
            parser.addOption(option);
        };
        opt(silent_, "silent", "Never answer.");
        opt(entryCode_, "entry-code",
            "The running program wants this confirmation code in its entry request instead of "
            "its own (kinds 10 to 16 and 90).",
            "CODE");
        opt(pollFrom_, "answer-poll-from", "Ignore the loader polls before the N-th.", "N");
        opt(dropWrite_, "drop-write", "No reply to the first K program attempts of a block.",
            "BLOCK:K");
        opt(dropRead_, "drop-read", "No reply to the first K read attempts of a block.", "BLOCK:K");
        opt(dropErase_, "drop-erase", "No reply to the first K erase attempts at a hex address.",
            "ADDR:K");
        opt(badCheck_, "bad-check",
            "Wrong check digits on the first K replies to a command (its letters, e.g. P, zr, "
            "Zv, or poll/identify/erase/program/read/run/entry).",
            "CMD:K");
        opt(late_, "late",
            "The first K replies to a command (as for --bad-check) leave MS later than the "
            "processing time.",
            "CMD:K:MS");
        opt(lower_, "lowercase-read", "Read replies carry lower-case hex digits.");
        opt(corrupt_, "corrupt", "The flash of this block differs after programming.", "BLOCK");
        opt(noise_, "noise", "Garbage before the start byte of every reply.");
        opt(hangup_, "hangup-after-block",
            "Once, after programming block N: hang up the pty (it comes back as a new one) or "
            "reset TCP; the device stays in its loader.",
            "N");
        if (withLineTiming) {
            opt(chunk_, "chunk", "Replies leave in pieces of BYTES with MS between them.",
                "BYTES:MS");
            opt(wire_, "wire-rate",
                "Each byte takes 11 bit times at BAUD, both ways; 'line': at the speed the "
                "station has set on the pty (no pacing over TCP).",
                "BAUD|line");
            opt(delay_, "delay", "Processing time per command.", "MS");
        }
        withLineTiming_ = withLineTiming;
    }

    // Adds what the parser holds to faults; false with a message on a bad value.
    bool apply(const QCommandLineParser& parser, Faults& faults, QString& error) const {
        const auto bad = [&](const QCommandLineOption& option) {
            error = QStringLiteral("bad value for --") + option.names().constFirst();
            return false;
        };
        // Scratch values, reused by every pair option below.
        int number = 0;
        int count = 0;
        if (parser.isSet(silent_)) {
            faults.silent = true;
        }
        if (parser.isSet(entryCode_)) {
            faults.entryCode = parser.value(entryCode_).toLatin1();
        }
        // A bad value fails the whole apply at the first offending option, with the error naming
        // that option.
        if (parser.isSet(pollFrom_) && !ToInt(parser.value(pollFrom_), 10, faults.answerPollFrom)) {
            return bad(pollFrom_);
        }
        for (const QString& value : parser.values(dropWrite_)) {
            if (!Pair(value, 10, number, count)) {
                return bad(dropWrite_);
            }
            // Each repeated --drop-write adds one block's entry, so several blocks can be aimed in
            // one command line.
            faults.dropWrite.insert(number, count);
        }
        for (const QString& value : parser.values(dropRead_)) {
            if (!Pair(value, 10, number, count)) {
                return bad(dropRead_);
            }
            faults.dropRead.insert(number, count);
        }
        for (const QString& value : parser.values(dropErase_)) {
            if (!Pair(value, 16, number, count)) {
                return bad(dropErase_);
            }
            // Erase keys are read as hex addresses, unlike the block numbers above.
            faults.dropErase.insert(static_cast<quint32>(number), count);
        }
        for (const QString& value : parser.values(badCheck_)) {
            const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
            if (colon <= 0 || !ToInt(value.mid(colon + 1), 10, count)) {
                return bad(badCheck_);
            }
            // The command text before the last colon is taken as it stands, without checking it
            // against any list of commands.
            faults.badCheck.insert(value.left(colon).toLatin1(), count);
        }
        for (const QString& value : parser.values(late_)) {
            // The command comes first: "poll:1:1230".
            const qsizetype colon = value.indexOf(QLatin1Char(':'));
            Faults::Late late;
            // The first colon separates the command; Pair then splits the rest at its last colon
            // into a count and a delay, so "poll:1:1230" gives the command poll, a count of 1 and
            // 1230 ms.
            if (colon <= 0 || !Pair(value.mid(colon + 1), 10, late.count, late.ms)) {
                return bad(late_);
            }
            faults.late.insert(value.left(colon).toLatin1(), late);
        }
        if (parser.isSet(lower_)) {
            faults.lowercaseRead = true;
        }
        for (const QString& value : parser.values(corrupt_)) {
            if (!ToInt(value, 10, number)) {
                return bad(corrupt_);
            }
            faults.corrupt.append(number);
        }
        if (parser.isSet(noise_)) {
            faults.noise = true;
        }
        if (parser.isSet(hangup_) && !ToInt(parser.value(hangup_), 10, faults.hangupAfterBlock)) {
            return bad(hangup_);
        }
        // A per-device parser never registered the timing options, so apply must stop before
        // querying them.
        if (!withLineTiming_) {
            return true;
        }
        // "BYTES:MS" with a byte count of zero is refused, since replies could not be sent in
        // empty pieces.
        if (parser.isSet(chunk_) &&
            (!Pair(parser.value(chunk_), 10, faults.chunkBytes, faults.chunkGapMs) ||
             faults.chunkBytes == 0)) {
            return bad(chunk_);
        }
        // "line", in any case, follows the speed the station has set; a positive number fixes the
        // baud rate; 0 gives the default WireRate{}.
        if (parser.isSet(wire_)) {
            const QString value = parser.value(wire_).trimmed();
            if (value.compare(QLatin1String("line"), Qt::CaseInsensitive) == 0) {
                faults.wireRate = WireRate::Line();
            } else if (!ToInt(value, 10, number)) {
                return bad(wire_);
            } else {
                faults.wireRate = number > 0 ? WireRate::Fixed(number) : WireRate{};
            }
        }
        if (parser.isSet(delay_) && !ToInt(parser.value(delay_), 10, faults.delayMs)) {
            return bad(delay_);
        }
        return true;
    }

private:
    // Placeholders until add() names them.
    QCommandLineOption silent_{QStringLiteral("_")}, entryCode_{QStringLiteral("_")},
        pollFrom_{QStringLiteral("_")}, dropWrite_{QStringLiteral("_")},
        dropRead_{QStringLiteral("_")}, dropErase_{QStringLiteral("_")},
        badCheck_{QStringLiteral("_")}, late_{QStringLiteral("_")}, lower_{QStringLiteral("_")},
        corrupt_{QStringLiteral("_")}, noise_{QStringLiteral("_")}, hangup_{QStringLiteral("_")},
        chunk_{QStringLiteral("_")}, wire_{QStringLiteral("_")}, delay_{QStringLiteral("_")};
    // Set by add(); apply() reads it to know whether the timing members were registered.
    bool withLineTiming_ = false;
};

// These markers are found by hand before any parsing, so each can start a new device's part of the
// arguments.
const QLatin1String kFaultId("--fault-id");
const QLatin1String kFaultDevice("--fault-device");

// The arguments after one --fault-id ID or --fault-device K, up to the next.
struct AimedFaults {
    QString id;            // the ID, or the device number K
    bool byNumber = false; // --fault-device: aimed at device K of --count
    // Starts with the program's first argument, because QCommandLineParser::parse treats the first
    // element as the application name.
    QStringList arguments;
};

// Cuts the arguments at each --fault-id and --fault-device: what comes before is the line's,
// each part after is one device's. False with a message when one has no value.
bool SplitAtFaultId(const QStringList& arguments, QStringList& line, QList<AimedFaults>& aimed,
                    QString& error) {
    // Argument 0, the program name, goes to the line's part because no aimed part has begun yet.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        QString id;
        bool byNumber = false;
        // Each marker can be written as two arguments, "--fault-id 7", or as one, "--fault-id=7".
        for (const QLatin1String marker : {kFaultId, kFaultDevice}) {
            if (argument == marker) {
                if (i + 1 >= arguments.size()) {
                    error = marker == kFaultId ? QStringLiteral("--fault-id needs a device ID")
                                               : QStringLiteral("--fault-device needs a device "
                                                                "number");
                    return false;
                }
                id = arguments[++i];
            } else if (argument.startsWith(marker + QLatin1Char('='))) {
                id = argument.mid(marker.size() + 1);
            } else {
                continue;
            }
            byNumber = marker == kFaultDevice;
            break;
        }
        // Anything that is not a marker goes to the latest aimed part, or to the line's part
        // before the first marker.
        if (id.isNull()) {
            (aimed.isEmpty() ? line : aimed.last().arguments).append(argument);
            continue;
        }
        // Opens a new part, seeded with the program name so it can be parsed on its own.
        aimed.append({id, byNumber, {arguments.value(0)}});
    }
    return true;
}

// "1,2,3": distinct device IDs.
bool ParseBus(const QString& text, QList<int>& ids) {
    // Each part must be a number from 0 to 9999 that has not appeared before; an empty part such
    // as the middle of "1,,2" fails ToInt.
    for (const QString& part : text.split(QLatin1Char(','))) {
        int id = 0;
        if (!ToInt(part, 10, id) || id > 9999 || ids.contains(id)) {
            return false;
        }
        ids.append(id);
    }
    return !ids.isEmpty();
}

// One device's faults: the line's, with the options after its --fault-id (or, with --count,
// its --fault-device) added. After --fault-device the device's --model may follow too.
bool ParseAimedFaults(const AimedFaults& aimed, CommandLine& line, QString& error) {
    DeviceOptions& device = line.device;
    const QString marker = aimed.byNumber ? QString(kFaultDevice) : QString(kFaultId);
    int id = 0;
    if (aimed.byNumber) {
        // K indexes the --count devices, so --count 3 accepts K from 0 to 2.
        if (line.count == 0) {
            error = QStringLiteral("--fault-device needs --count");
            return false;
        }
        if (!ToInt(aimed.id, 10, id) || id >= line.count) {
            error = QStringLiteral("--fault-device %1 names no device: --count %2 runs devices 0 "
                                   "to %3")
                        .arg(aimed.id)
                        .arg(line.count)
                        .arg(line.count - 1);
            return false;
        }
    } else if (line.count > 0) {
        error = QStringLiteral("with --count every device has the same ID: aim faults with "
                               "--fault-device K");
        return false;
    } else if (!ToInt(aimed.id, 10, id) || !device.deviceIds().contains(id)) {
        error = QStringLiteral("--fault-id %1 names no device on the line").arg(aimed.id);
        return false;
    }
    // Only the seeded program name means no fault option followed the marker.
    if (aimed.arguments.size() < 2) {
        error = QStringLiteral("%1 %2 needs fault options after it").arg(marker, aimed.id);
        return false;
    }
    QCommandLineParser parser;
    FaultOptions faults;
    // Without line timing, --chunk, --wire-rate or --delay after a marker are unknown options and
    // make the parse fail.
    faults.add(parser, false);
    const QCommandLineOption model(QStringLiteral("model"),
                                   QStringLiteral("The model text this device reports."),
                                   QStringLiteral("TEXT"));
    // --model is accepted only after --fault-device; after --fault-id it is an unknown option.
    if (aimed.byNumber) {
        parser.addOption(model);
    }
    if (!parser.parse(aimed.arguments) || !parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("after %1 %2 only one device's fault options may follow "
                               "(the line's own options, --chunk, --wire-rate and --delay go "
                               "before the first %1): %3")
                    .arg(marker, aimed.id, parser.errorText());
        return false;
    }
    if (!aimed.byNumber) {
        // Faults aimed by ID are added into device.faultsOf(id) on the line's device options.
        return faults.apply(parser, device.faultsOf(id), error);
    }
    if (parser.isSet(model)) {
        line.modelByNumber.insert(id, parser.value(model).toLatin1());
    }
    // The first part aimed at device K starts from a copy of the line's faults; later parts for
    // the same K add to that copy.
    if (!line.faultsByNumber.contains(id)) {
        line.faultsByNumber.insert(id, device.faults);
    }
    return faults.apply(parser, line.faultsByNumber[id], error);
}

// --count: N devices on ports BASE to BASE + N - 1, no pty, no shared line.
// A firmware file's image, or a raw file's bytes, as the flash holds them from its first
// address on.
bool ReadFlashImage(const QString& path, QByteArray& image, QString& error) {
    // Only this many leading bytes are dropped, and only for a .qlb name; any other file is used
    // whole.
    constexpr qsizetype kQlbHeaderBytes = 16;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error =
            QStringLiteral("--flash-image: cannot read \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    image = file.readAll();
    if (path.endsWith(QLatin1StringView(".qlb"), Qt::CaseInsensitive)) {
        image.remove(0, kQlbHeaderBytes);
    }
    return true;
}

// Without --count there is nothing to check; with it, the port range, --bus, --link and
// --image-out are checked.
bool CheckCount(const QCommandLineParser& parser, CommandLine& out, QString& error) {
    if (out.count == 0) {
        return true;
    }
    const auto refuse = [&](const char* text) {
        error = QString::fromLatin1(text);
        return false;
    };
    if (out.tcpPort <= 0) {
        return refuse("--count needs --tcp BASE, the port of device 0 (not 0)");
    }
    // The count's ports must all fit: BASE 65530 with --count 7 would need port 65536 and is
    // refused.
    if (out.tcpPort + out.count - 1 > 65535) {
        return refuse("--count: the last device's port, BASE + N - 1, is above 65535");
    }
    if (parser.isSet(QStringLiteral("bus"))) {
        return refuse("--count runs devices on separate links: no --bus with it");
    }
    if (parser.isSet(QStringLiteral("link"))) {
        return refuse("--count runs its devices over TCP only: no --link with it");
    }
    // A single counted device may write a plain path; more than one need the number placeholder so
    // their files differ.
    if (out.count > 1 && !out.imageOut.isEmpty() &&
        !out.imageOut.contains(QLatin1String(DeviceFarm::kNumberPlaceholder))) {
        return refuse("--image-out with --count needs %N% in the path, one file per device");
    }
    // A counted run never makes a pty, whether or not --no-pty was given.
    out.pty = false;
    return true;
}

} // namespace

bool ParseCommandLine(const QStringList& arguments, CommandLine& out, QString& error) {
    QStringList lineArguments;
    QList<AimedFaults> aimed;
    // Splitting first keeps every device's fault options away from the line's parser.
    if (!SplitAtFaultId(arguments, lineArguments, aimed, error)) {
        return false;
    }
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated access-control device, or several on one shared line: running program, "
        "loader and flash, over a pseudo-terminal and TCP on 127.0.0.1."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    // Returns a copy of the registered option, used below to query its value.
    const auto opt = [&](const char* name, const char* help, const char* value = nullptr) {
        QCommandLineOption option(QString::fromLatin1(name), QString::fromLatin1(help));
        if (value != nullptr) {
            option.setValueName(QString::fromLatin1(value));
        }
        parser.addOption(option);
        return option;
    };
    const auto kind = opt("kind", "Device type code of the catalogue, e.g. 31.", "CODE");
    const auto id = opt("id", "Device ID, 0 to 9999 (default 1).", "N");
    const auto bus = opt("bus",
                         "Several devices of the kind on one shared line, one per ID, instead "
                         "of --id.",
                         "ID,ID,...");
    const auto model = opt("model", "Model text that identification reports.", "TEXT");
    const auto running = opt("running-baud",
                             "Speed of the running program (default 19200, or the speed the "
                             "kind's entry request always uses).",
                             "BAUD");
    const auto link = opt("link", "Also make a symlink to the pseudo-terminal here.", "PATH");
    const auto noPty = opt("no-pty", "No pseudo-terminal, TCP only.");
    const auto tcp =
        opt("tcp", "TCP server on 127.0.0.1 at this port; 0 for any free port.", "PORT");
    const auto log = opt("log",
                         "Every frame received and sent, as JSON Lines; with --count each line "
                         "names its device k.",
                         "FILE");
    const auto image = opt("image-out",
                           "The flash contents when the device is told to run; with --bus the "
                           "path holds %ID%, which becomes each device's four-digit ID.",
                           "FILE");
    const auto flashImage = opt("flash-image",
                                "The flash already holds this firmware from its first address "
                                "on: a .QLB file (its 16-byte header left out) or, under any "
                                "other name, raw bytes. Every device of the line or count.",
                                "FILE");
    // Registered only so it appears in the help text; SplitAtFaultId has already removed it and
    // its value from lineArguments.
    opt("fault-id",
        "The fault options that follow apply to the device with this ID only (repeatable).", "ID");
    const auto count = opt("count",
                           "N devices of the kind, each alone on its own link: device k (0 to "
                           "N-1) on TCP port BASE+k of --tcp BASE, no pty. Each has the ID of "
                           "--id and its own loader and flash.",
                           "N");
    opt("fault-device",
        "With --count: the fault options (and --model) that follow apply to device K only "
        "(repeatable).",
        "K");
    FaultOptions faultOptions;
    faultOptions.add(parser, true);

    // parse() reports errors to the caller instead of exiting the program as process() would.
    if (!parser.parse(lineArguments)) {
        error = parser.errorText();
        return false;
    }
    // Help and version return before any other check, so they work without --kind.
    if (parser.isSet(helpOption)) {
        out.printOnly = parser.helpText();
        return true;
    }
    if (parser.isSet(versionOption)) {
        out.printOnly = QStringLiteral("uprovia-devsim " UPROVIA_VERSION "\n");
        return true;
    }
    DeviceOptions& device = out.device;
    device.kind = parser.value(kind);
    // An unset --kind gives an empty code, which must fail this check too.
    if (!DevsimServer::KnownKind(device.kind)) {
        error = QStringLiteral("--kind must be a device type code of the catalogue");
        return false;
    }
    const auto bad = [&](const QCommandLineOption& option) {
        error = QStringLiteral("bad value for --") + option.names().constFirst();
        return false;
    };
    // Without --id the device keeps its default ID.
    if (parser.isSet(id) && (!ToInt(parser.value(id), 10, device.id) || device.id > 9999)) {
        return bad(id);
    }
    if (parser.isSet(bus)) {
        if (parser.isSet(id)) {
            error = QStringLiteral("--bus names every device on the line: no --id with it");
            return false;
        }
        if (!ParseBus(parser.value(bus), device.bus)) {
            return bad(bus);
        }
    }
    device.model = parser.value(model).toLatin1();
    if (parser.isSet(running) && !ToInt(parser.value(running), 10, device.runningBaud)) {
        return bad(running);
    }
    out.linkPath = parser.value(link);
    out.pty = !parser.isSet(noPty);
    // Port 0 is allowed here and asks for any free port; without --tcp, tcpPort keeps its default.
    if (parser.isSet(tcp) && (!ToInt(parser.value(tcp), 10, out.tcpPort) || out.tcpPort > 65535)) {
        return bad(tcp);
    }
    out.logFile = parser.value(log);
    out.imageOut = parser.value(image);
    // A bus with more than one ID needs %ID% in the path so each device writes its own file.
    if (device.deviceIds().size() > 1 && !out.imageOut.isEmpty() &&
        !out.imageOut.contains(QLatin1String(DevsimServer::kIdPlaceholder))) {
        error = QStringLiteral("--image-out with --bus needs %ID% in the path, one file per "
                               "device");
        return false;
    }
    // The flash image belongs to the line's device, so it is copied to every bus or counted
    // device.
    if (parser.isSet(flashImage) &&
        !ReadFlashImage(parser.value(flashImage), device.flashImage, error)) {
        return false;
    }
    // The line's faults go in before the aimed parts, which for --fault-device copy them as their
    // start.
    if (!faultOptions.apply(parser, device.faults, error)) {
        return false;
    }
    if (parser.isSet(count) &&
        (!ToInt(parser.value(count), 10, out.count) || out.count < 1 || out.count > 10000)) {
        error = QStringLiteral("--count takes a number from 1 to 10000");
        return false;
    }
    // Needs out.count from just above, and runs before the aimed parts, which depend on it.
    if (!CheckCount(parser, out, error)) {
        return false;
    }
    // Parts are applied in the order they appear on the command line.
    for (const AimedFaults& one : aimed) {
        if (!ParseAimedFaults(one, out, error)) {
            return false;
        }
    }
    // Refuses a TCP-only run whose tcpPort is still negative.
    if (!out.pty && out.tcpPort < 0) {
        error = QStringLiteral("--no-pty needs --tcp");
        return false;
    }
    return true;
}

// Starts every device as a copy of the line's device, then swaps in the faults and model aimed at
// each number; ParseAimedFaults has kept every key below count, so each index is in range. With no
// --count the vector is empty.
std::vector<DeviceOptions> CountedDevices(const CommandLine& line) {
    std::vector<DeviceOptions> devices(static_cast<std::size_t>(line.count), line.device);
    for (auto it = line.faultsByNumber.cbegin(); it != line.faultsByNumber.cend(); ++it) {
        devices[static_cast<std::size_t>(it.key())].faults = it.value();
    }
    for (auto it = line.modelByNumber.cbegin(); it != line.modelByNumber.cend(); ++it) {
        devices[static_cast<std::size_t>(it.key())].model = it.value();
    }
    return devices;
}

} // namespace uprovia::devsim
