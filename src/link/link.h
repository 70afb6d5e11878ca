#pragma once

#include "link/line_settings.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>

namespace uprovia {

enum class LinkKind { Serial, Tcp };

// The four link texts the operator enters or the station stores.
struct LinkSettings {
    QString ComPortName = QStringLiteral("COM1");
    QString ComBaudRate = QStringLiteral("19200,e,8,1");
    QString NetIP = QStringLiteral("192.168.1.101");
    QString NetPort = QStringLiteral("5003");
    // The line behind a serial device server, when the user names it (a line-settings text);
    // empty: not named.
    QString NetLine;
};

// The byte pipe to a device. Open and close take the kind and settings at each call,
// because a connect recipe changes the line settings between a close and the next open.
// Reads wait for "bytes arrived or deadline" and never poll.
class Link {
public:
    virtual ~Link() = default;

    // True when the link is ready for exchanges. A failed open leaves the link closed.
    virtual bool open(LinkKind kind, const LinkSettings& settings) = 0;
    // Why the last open failed, in the system's words ("Permission denied", "Connection
    // refused"); empty after an open that succeeded or when the link cannot tell.
    virtual QString openError() const { return {}; }
    // Closes whatever is open; harmless when nothing is.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual LinkKind kind() const = 0;

    // Drops whatever has arrived and not been read, without waiting, so that a reply that came
    // after its exchange had given up is never read as the answer to the next request. Returns
    // how many bytes it dropped: a late answer is still an answer, and whoever asks whether a
    // device heard its request counts them.
    virtual std::size_t discardPending() = 0;
    // Sends the whole frame; the result is not examined by the exchanges. A serial write
    // returns once the frame has left the port where the driver can tell.
    virtual bool write(const QByteArray& frame) = 0;
    // The serial line a request crosses last: the open port's, or over TCP the line behind a
    // serial device server when the settings name it (NetLine). None for plain TCP, which has
    // no wire time of its own.
    virtual std::optional<LineSettings> lineInForce() const = 0;
    // From now on a stop requested on `stop` ends the link's long waits at once: a TCP connect,
    // a frame still leaving the serial port (what has not left is dropped), the wait for a
    // reply. The call that was waiting then fails or returns nothing. A default token: none.
    virtual void watchStop(std::stop_token stop) { static_cast<void>(stop); }
    // Returns the bytes that arrived, as soon as at least one did, or an empty array once
    // the clock has reached deadlineMs. On a link that is closed or has failed it waits
    // until the deadline, so callers keep their time-outs and never spin.
    virtual QByteArray readUntil(std::int64_t deadlineMs) = 0;
};

} // namespace uprovia
