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

} // namespace

bool ParseCommandLine(const QStringList& arguments, CommandLine& out, QString& error) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated access-control device: running program, loader and flash, over a "
        "pseudo-terminal and TCP on 127.0.0.1."));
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
    const auto image =
        opt("image-out", "The flash contents when the device is told to run.", "FILE");
    const auto silent = opt("silent", "Never answer.");
    const auto entryCode = opt("entry-code",
                               "The running program wants this confirmation code in its entry "
                               "request instead of its own (kinds 10 to 16 and 90).",
                               "CODE");
    const auto pollFrom = opt("answer-poll-from", "Ignore the loader polls before the N-th.", "N");
    const auto dropWrite =
        opt("drop-write", "No reply to the first K program attempts of a block.", "BLOCK:K");
    const auto dropRead =
        opt("drop-read", "No reply to the first K read attempts of a block.", "BLOCK:K");
    const auto dropErase =
        opt("drop-erase", "No reply to the first K erase attempts at a hex address.", "ADDR:K");
    const auto badCheck = opt("bad-check",
                              "Wrong check digits on the first K replies to a command (its "
                              "letters, e.g. P, zr, Zv, or poll/identify/erase/program/read/"
                              "run/entry).",
                              "CMD:K");
    const auto lower = opt("lowercase-read", "Read replies carry lower-case hex digits.");
    const auto corrupt =
        opt("corrupt", "The flash of this block differs after programming.", "BLOCK");
    const auto chunk =
        opt("chunk", "Replies leave in pieces of BYTES with MS between them.", "BYTES:MS");
    const auto noise = opt("noise", "Garbage before the start byte of every reply.");
    const auto hangup =
        opt("hangup-after-block",
            "Once, after programming block N: hang up the pty (it comes back as a new one) or "
            "reset TCP; the device stays in its loader.",
            "N");
    const auto wire = opt("wire-rate",
                          "Each byte takes 11 bit times at BAUD, both ways; 'line': at the speed "
                          "the station has set on the pty (no pacing over TCP).",
                          "BAUD|line");
    const auto delay = opt("delay", "Processing time per command.", "MS");

    if (!parser.parse(arguments)) {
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
    Faults& faults = device.faults;
    device.kind = parser.value(kind);
    if (!DevsimServer::KnownKind(device.kind)) {
        error = QStringLiteral("--kind must be a device type code of the catalogue");
        return false;
    }
    const auto bad = [&](const QCommandLineOption& option) {
        error = QStringLiteral("bad value for --") + option.names().constFirst();
        return false;
    };
    int number = 0;
    int count = 0;
    if (parser.isSet(id) && (!ToInt(parser.value(id), 10, device.id) || device.id > 9999)) {
        return bad(id);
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
    faults.silent = parser.isSet(silent);
    faults.entryCode = parser.value(entryCode).toLatin1();
    if (parser.isSet(pollFrom) && !ToInt(parser.value(pollFrom), 10, faults.answerPollFrom)) {
        return bad(pollFrom);
    }
    for (const QString& value : parser.values(dropWrite)) {
        if (!Pair(value, 10, number, count)) {
            return bad(dropWrite);
        }
        faults.dropWrite.insert(number, count);
    }
    for (const QString& value : parser.values(dropRead)) {
        if (!Pair(value, 10, number, count)) {
            return bad(dropRead);
        }
        faults.dropRead.insert(number, count);
    }
    for (const QString& value : parser.values(dropErase)) {
        if (!Pair(value, 16, number, count)) {
            return bad(dropErase);
        }
        faults.dropErase.insert(static_cast<quint32>(number), count);
    }
    for (const QString& value : parser.values(badCheck)) {
        const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
        if (colon <= 0 || !ToInt(value.mid(colon + 1), 10, count)) {
            return bad(badCheck);
        }
        faults.badCheck.insert(value.left(colon).toLatin1(), count);
    }
    faults.lowercaseRead = parser.isSet(lower);
    for (const QString& value : parser.values(corrupt)) {
        if (!ToInt(value, 10, number)) {
            return bad(corrupt);
        }
        faults.corrupt.append(number);
    }
    if (parser.isSet(chunk) &&
        (!Pair(parser.value(chunk), 10, faults.chunkBytes, faults.chunkGapMs) ||
         faults.chunkBytes == 0)) {
        return bad(chunk);
    }
    faults.noise = parser.isSet(noise);
    if (parser.isSet(hangup) && !ToInt(parser.value(hangup), 10, faults.hangupAfterBlock)) {
        return bad(hangup);
    }
    if (parser.isSet(wire)) {
        const QString value = parser.value(wire).trimmed();
        if (value.compare(QLatin1String("line"), Qt::CaseInsensitive) == 0) {
            faults.wireRate = WireRate::Line();
        } else if (!ToInt(value, 10, number)) {
            return bad(wire);
        } else {
            faults.wireRate = number > 0 ? WireRate::Fixed(number) : WireRate{};
        }
    }
    if (parser.isSet(delay) && !ToInt(parser.value(delay), 10, faults.delayMs)) {
        return bad(delay);
    }
    if (!out.pty && out.tcpPort < 0) {
        error = QStringLiteral("--no-pty needs --tcp");
        return false;
    }
    return true;
}

} // namespace uprovia::devsim
