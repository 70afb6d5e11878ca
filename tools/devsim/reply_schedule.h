#pragma once

#include "device_options.h"

#include <QByteArray>
#include <QList>

#include <chrono>

namespace uprovia::devsim {

// One piece of a reply and when its last byte has crossed the wire, counted from the moment
// the request arrived.
struct ReplyPiece {
    std::chrono::nanoseconds due{0};
    QByteArray bytes;
    friend bool operator==(const ReplyPiece&, const ReplyPiece&) = default;
};

// When each piece of a reply leaves, as the faults shape it: after the processing delay and the
// time the request took on the wire, in chunks with gaps, each byte taking its wire time at
// wireBaud (0: no pacing). A reply nothing shapes is one piece, due at once. For transports
// that wait on an event loop's timers instead of blocking.
QList<ReplyPiece> ScheduleReply(QByteArrayView reply, qsizetype requestBytes, int wireBaud,
                                const Faults& faults);

} // namespace uprovia::devsim
