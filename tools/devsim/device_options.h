#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace uprovia::devsim {

// How fast bytes cross the simulated wire, in both directions: not paced, at a fixed speed, or
// at the speed the station has set on the pty when the request arrives.
struct WireRate {
    enum class Mode { Off, Fixed, Line };
    // Bit times per byte: start bit, eight data bits, parity and stop bit. A pseudo-terminal
    // shows its speed and stop bits but not its parity (the kernel clears PARENB and forces
    // CS8 on every tcsetattr), so the count cannot follow the line's settings.
    static constexpr int kBitsPerByte = 11;

    Mode mode = Mode::Off;
    int baud = 0; // Fixed only

    static WireRate Fixed(int baud) { return {Mode::Fixed, baud}; }
    static WireRate Line() { return {Mode::Line, 0}; }

    // The speed one request and its reply are paced at, given the line's speed when the request
    // arrived (0 on TCP, which has none; -1 when the pty's speed cannot be told). 0: no pacing.
    int pacingBaud(int lineBaud) const {
        switch (mode) {
        case Mode::Off:
            return 0;
        case Mode::Fixed:
            return baud;
        case Mode::Line:
            return lineBaud > 0 ? lineBaud : 0;
        }
        return 0;
    }
    friend bool operator==(const WireRate&, const WireRate&) = default;
};

// Ways the simulated device misbehaves on request. Every field off means a healthy device.
struct Faults {
    bool silent = false;            // never answers anything
    int answerPollFrom = 1;         // the loader ignores polls before this one (counted from 1)
    QMap<int, int> dropWrite;       // block index -> program attempts left unanswered
    QMap<int, int> dropRead;        // block index -> read attempts left unanswered
    QMap<quint32, int> dropErase;   // sector erase address -> attempts left unanswered
    QMap<QByteArray, int> badCheck; // command name ("P", "zr", "Zv", "poll", ...) -> replies
                                    // sent with wrong check digits
    struct Late {
        int count = 0; // replies left to send late
        int ms = 0;    // how much later than the processing time they leave
        friend bool operator==(const Late&, const Late&) = default;
    };
    QMap<QByteArray, Late> late; // command name, as for badCheck -> replies that leave late
    bool lowercaseRead = false;  // read replies carry lower-case hex digits
    QList<int> corrupt;          // blocks whose flash differs from what was programmed
    int chunkBytes = 0;          // replies leave in pieces of this many bytes ...
    int chunkGapMs = 0;          // ... with this gap between them
    bool noise = false;          // garbage before every reply's start byte
    int hangupAfterBlock = -1;   // the link drops after this block is programmed
    WireRate wireRate;           // how fast bytes cross the wire in both directions
    int delayMs = 0;             // processing time per command
    QByteArray entryCode;        // non-empty: the running program wants this confirmation
                                 // code in its entry request instead of the kind's own
};

// One simulated device, or several of one kind sharing one line: their kind, bus addresses
// and what they report as their model.
struct DeviceOptions {
    QString kind;        // a device type code of the catalogue, e.g. "31"
    int id = 1;          // device ID 0..9999 of the one device (ignored with `bus`)
    QByteArray model;    // empty: the kind's catalogue model
    int runningBaud = 0; // speed of the running program; 0: the kind's usual speed
    Faults faults;       // every device's faults, and the line's timing (wire rate, chunks,
                         // delay) whoever answers
    QList<int> bus;      // non-empty: one device per ID, all on one line, instead of `id`
    QMap<int, Faults> faultsById; // the faults of the device with this ID, instead of `faults`
    // What the flash holds when the device starts, from its first address on (the rest reads
    // erased): a device already running some firmware. Empty: the whole flash is erased.
    QByteArray flashImage;

    // The IDs of the devices on the line.
    QList<int> deviceIds() const { return bus.isEmpty() ? QList<int>{id} : bus; }
    // The faults the device with this ID has.
    const Faults& faultsFor(int deviceId) const {
        const auto it = faultsById.find(deviceId);
        return it != faultsById.end() ? *it : faults;
    }
    // The faults of one device to change, starting from the shared ones as they are now:
    //   options.faultsOf(2).corrupt = {5}; // only device 0002's block 5
    Faults& faultsOf(int deviceId) {
        if (!faultsById.contains(deviceId)) {
            faultsById.insert(deviceId, faults);
        }
        return faultsById[deviceId];
    }
};

} // namespace uprovia::devsim
