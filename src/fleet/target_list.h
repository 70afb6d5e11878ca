#pragma once

// The targets list people write by hand: one target a line, "key=value" words, '#' starts a
// comment that runs to the end of the line. Keys: port=NAME or tcp=HOST[:PORT] (one of them),
// id=N or a list such as id=3,4,10-20 (one target per ID, as --id takes it; default: the
// caller's), line=TEXT (serial line settings, or with tcp= the line behind
// a serial device server; default: the caller's), name=TEXT (what the device is to the
// people on site, a door or a room: the rest of the line up to a comment, or a quoted text
// "..." that may hold a '#'; it comes last unless quoted).
//
//     # the first floor
//     port=/dev/ttyUSB0 id=3 line=19200,e,8,1 name=Door 121, east stairs
//     tcp=10.0.0.5:5003 id=1 name="Lobby #2"   # checked in May
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace uprovia {

// One line as written; the link is checked further by whoever resolves host names.
struct TargetSpec {
    QString port;                // serial: the port name
    QString tcp;                 // TCP: HOST[:PORT] as written
    std::optional<int> id;       // 0 to 9999
    std::optional<QString> line; // a line-settings text that parses (serial, or the far line)
    int lineNumber = 0;          // from 1
    QString name = {};           // empty: none given
    // The comment and blank lines just before the target's line, and the comment at its end
    // with the blanks before it ("   # door A"), as written; on the first target of a line only.
    QStringList linesBefore = {};
    QString comment = {};
};

struct TargetListRead {
    std::vector<TargetSpec> targets; // none when any line is wrong
    // The first mistake, "FILE:LINE: what is wrong"; empty when the list is good.
    QString problem;
    // Every mistake, in the file's order.
    QStringList problems;
    // The comment and blank lines after the last target, as written.
    QStringList linesAfter;
};

// Reads the whole list; `fileName` names it in the messages.
TargetListRead ReadTargetList(const QString& text, const QString& fileName);

} // namespace uprovia
