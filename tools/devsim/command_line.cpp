#include "command_line.h"

#include "devsim_server.h"

#include <QCommandLineParser>

namespace uprovia::devsim {
namespace {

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
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    return colon > 0 && ToInt(value.left(colon), keyBase, key) &&
           ToInt(value.mid(colon + 1), 10, count);
}

// The fault options: on the whole line before any --fault-id, and for one device after it.
// The wire's timing (--chunk, --wire-rate, --delay) belongs to the line and is taken only
// before.
class FaultOptions {
public:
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
        int number = 0;
        int count = 0;
        if (parser.isSet(silent_)) {
            faults.silent = true;
        }
        if (parser.isSet(entryCode_)) {
            faults.entryCode = parser.value(entryCode_).toLatin1();
        }
        if (parser.isSet(pollFrom_) && !ToInt(parser.value(pollFrom_), 10, faults.answerPollFrom)) {
            return bad(pollFrom_);
        }
        for (const QString& value : parser.values(dropWrite_)) {
            if (!Pair(value, 10, number, count)) {
                return bad(dropWrite_);
            }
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
            faults.dropErase.insert(static_cast<quint32>(number), count);
        }
        for (const QString& value : parser.values(badCheck_)) {
            const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
            if (colon <= 0 || !ToInt(value.mid(colon + 1), 10, count)) {
                return bad(badCheck_);
            }
            faults.badCheck.insert(value.left(colon).toLatin1(), count);
        }
        for (const QString& value : parser.values(late_)) {
            // The command comes first: "poll:1:1230".
            const qsizetype colon = value.indexOf(QLatin1Char(':'));
            Faults::Late late;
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
        if (!withLineTiming_) {
            return true;
        }
        if (parser.isSet(chunk_) &&
            (!Pair(parser.value(chunk_), 10, faults.chunkBytes, faults.chunkGapMs) ||
             faults.chunkBytes == 0)) {
            return bad(chunk_);
        }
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
    bool withLineTiming_ = false;
};

const QLatin1String kFaultId("--fault-id");

// The arguments after one --fault-id ID, up to the next.
struct AimedFaults {
    QString id;
    QStringList arguments;
};

// Cuts the arguments at each --fault-id: what comes before is the line's, each part after
// is one device's. False with a message when a --fault-id has no ID.
bool SplitAtFaultId(const QStringList& arguments, QStringList& line, QList<AimedFaults>& aimed,
                    QString& error) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        QString id;
        if (argument == kFaultId) {
            if (i + 1 >= arguments.size()) {
                error = QStringLiteral("--fault-id needs a device ID");
                return false;
            }
            id = arguments[++i];
        } else if (argument.startsWith(kFaultId + QLatin1Char('='))) {
            id = argument.mid(kFaultId.size() + 1);
        } else {
            (aimed.isEmpty() ? line : aimed.last().arguments).append(argument);
            continue;
        }
        aimed.append({id, {arguments.value(0)}});
    }
    return true;
}

// "1,2,3": distinct device IDs.
bool ParseBus(const QString& text, QList<int>& ids) {
    for (const QString& part : text.split(QLatin1Char(','))) {
        int id = 0;
        if (!ToInt(part, 10, id) || id > 9999 || ids.contains(id)) {
            return false;
        }
        ids.append(id);
    }
    return !ids.isEmpty();
}

// One device's faults: the line's, with the options after its --fault-id added.
bool ParseAimedFaults(const AimedFaults& aimed, DeviceOptions& device, QString& error) {
    int id = 0;
    if (!ToInt(aimed.id, 10, id) || !device.deviceIds().contains(id)) {
        error = QStringLiteral("--fault-id %1 names no device on the line").arg(aimed.id);
        return false;
    }
    if (aimed.arguments.size() < 2) {
        error = QStringLiteral("--fault-id %1 needs fault options after it").arg(aimed.id);
        return false;
    }
    QCommandLineParser parser;
    FaultOptions faults;
    faults.add(parser, false);
    if (!parser.parse(aimed.arguments) || !parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("after --fault-id %1 only one device's fault options may follow "
                               "(the line's own options, --chunk, --wire-rate and --delay go "
                               "before the first --fault-id): %2")
                    .arg(aimed.id, parser.errorText());
        return false;
    }
    return faults.apply(parser, device.faultsOf(id), error);
}

} // namespace

bool ParseCommandLine(const QStringList& arguments, CommandLine& out, QString& error) {
    QStringList lineArguments;
    QList<AimedFaults> aimed;
    if (!SplitAtFaultId(arguments, lineArguments, aimed, error)) {
        return false;
    }
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated access-control device, or several on one shared line: running program, "
        "loader and flash, over a pseudo-terminal and TCP on 127.0.0.1."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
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
    const auto log = opt("log", "Every frame received and sent, as JSON Lines.", "FILE");
    const auto image = opt("image-out",
                           "The flash contents when the device is told to run; with --bus the "
                           "path holds %ID%, which becomes each device's four-digit ID.",
                           "FILE");
    opt("fault-id",
        "The fault options that follow apply to the device with this ID only (repeatable).", "ID");
    FaultOptions faultOptions;
    faultOptions.add(parser, true);

    if (!parser.parse(lineArguments)) {
        error = parser.errorText();
        return false;
    }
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
    if (!DevsimServer::KnownKind(device.kind)) {
        error = QStringLiteral("--kind must be a device type code of the catalogue");
        return false;
    }
    const auto bad = [&](const QCommandLineOption& option) {
        error = QStringLiteral("bad value for --") + option.names().constFirst();
        return false;
    };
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
    if (parser.isSet(tcp) && (!ToInt(parser.value(tcp), 10, out.tcpPort) || out.tcpPort > 65535)) {
        return bad(tcp);
    }
    out.logFile = parser.value(log);
    out.imageOut = parser.value(image);
    if (device.deviceIds().size() > 1 && !out.imageOut.isEmpty() &&
        !out.imageOut.contains(QLatin1String(DevsimServer::kIdPlaceholder))) {
        error = QStringLiteral("--image-out with --bus needs %ID% in the path, one file per "
                               "device");
        return false;
    }
    if (!faultOptions.apply(parser, device.faults, error)) {
        return false;
    }
    for (const AimedFaults& one : aimed) {
        if (!ParseAimedFaults(one, device, error)) {
            return false;
        }
    }
    if (!out.pty && out.tcpPort < 0) {
        error = QStringLiteral("--no-pty needs --tcp");
        return false;
    }
    return true;
}

} // namespace uprovia::devsim
