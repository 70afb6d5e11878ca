#include "reply_schedule.h"

#include <algorithm>

namespace uprovia::devsim {

using namespace std::chrono;

QList<ReplyPiece> ScheduleReply(QByteArrayView reply, qsizetype requestBytes, int wireBaud,
                                const Faults& faults) {
    const nanoseconds byteTime =
        wireBaud > 0 ? nanoseconds(WireRate::kBitsPerByte * 1'000'000'000LL / wireBaud)
                     : nanoseconds(0);
    nanoseconds due = milliseconds(faults.delayMs) + byteTime * requestBytes;
    // Pieces: the chunk fault's size, or about 5 ms of wire time so pacing stays smooth.
    qsizetype piece = std::max<qsizetype>(1, reply.size());
    if (faults.chunkBytes > 0) {
        piece = faults.chunkBytes;
    } else if (wireBaud > 0) {
        piece = std::max<qsizetype>(1, wireBaud / WireRate::kBitsPerByte / 200);
    }
    QList<ReplyPiece> pieces;
    for (qsizetype at = 0; at < reply.size(); at += piece) {
        const QByteArrayView part = reply.sliced(at, std::min(piece, reply.size() - at));
        if (at > 0 && faults.chunkBytes > 0) {
            due += milliseconds(faults.chunkGapMs);
        }
        due += byteTime * part.size(); // the last byte of the piece has arrived by then
        pieces.append({due, part.toByteArray()});
    }
    return pieces;
}

} // namespace uprovia::devsim
