#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace uprovia::devsim {

// Ways the simulated device misbehaves on request. Every field off means a healthy device.
struct Faults {
    bool silent = false;            // never answers anything
    int answerPollFrom = 1;         // the loader ignores polls before this one (counted from 1)
    QMap<int, int> dropWrite;       // block index -> program attempts left unanswered
    QMap<int, int> dropRead;        // block index -> read attempts left unanswered
    QMap<quint32, int> dropErase;   // sector erase address -> attempts left unanswered
    QMap<QByteArray, int> badCheck; // command name ("P", "zr", "Zv", "poll", ...) -> replies
                                    // sent with wrong check digits
    bool lowercaseRead = false;     // read replies carry lower-case hex digits
    QList<int> corrupt;             // blocks whose flash differs from what was programmed
    int chunkBytes = 0;             // replies leave in pieces of this many bytes ...
    int chunkGapMs = 0;             // ... with this gap between them
    bool noise = false;             // garbage before every reply's start byte
    int hangupAfterBlock = -1;      // the link drops after this block is programmed
    int wireRate = 0;               // bytes take 11 bit times at this speed in both directions
    int delayMs = 0;                // processing time per command
};

// One simulated device: its kind, bus address and what it reports as its model.
struct DeviceOptions {
    QString kind;        // a device type code of the catalogue, e.g. "31"
    int id = 1;          // device ID 0..9999
    QByteArray model;    // empty: the kind's catalogue model
    int runningBaud = 0; // speed of the running program; 0: the kind's usual speed
    Faults faults;
};

} // namespace uprovia::devsim
