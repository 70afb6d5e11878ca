/*
 * ScriptedLink runs on the virtual clock. Open records the line in force. Write picks a reply and
 * schedules its pieces as timed arrivals. readUntil hands over one arrival at a time and moves the
 * clock to it, so time on the link passes only through reads.
 */
#include "scripted_link.h"

namespace uprovia::testing {

bool ScriptedLink::open(LinkKind kind, const LinkSettings& settings) {
    kind_ = kind;
    // With no acceptOpen set, every open succeeds.
    const bool ok = !acceptOpen || acceptOpen(kind, settings);
    open_ = ok;
    const QString& line = kind == LinkKind::Serial ? settings.ComBaudRate : settings.NetLine;
    // A serial open takes its line from ComBaudRate and a TCP open from NetLine; an empty text or
    // a failed open leaves no line.
    line_ = ok && !line.isEmpty() ? ParseLineSettings(line.toLatin1()) : std::nullopt;
    pending_.clear();
    events_.push_back({ok ? Event::Type::Open : Event::Type::OpenFailed,
                       clock_.nowMs(),
                       kind,
                       settings.ComBaudRate,
                       {}});
    return ok;
}

void ScriptedLink::close() {
    if (open_) {
        events_.push_back({Event::Type::Close, clock_.nowMs(), kind_, {}, {}});
    }
    open_ = false;
    line_.reset();
    pending_.clear();
}

std::size_t ScriptedLink::discardPending() {
    std::size_t dropped = 0;
    // Only arrivals due by now are dropped. Example: at 1000, arrivals due at 990 and 1005 lose
    // the first and keep the second.
    while (!pending_.empty() && pending_.front().atMs <= clock_.nowMs()) {
        dropped += static_cast<std::size_t>(pending_.front().bytes.size());
        pending_.pop_front();
    }
    return dropped;
}

bool ScriptedLink::write(const QByteArray& frame) {
    // The write is recorded even when the link is closed; it then fails and takes no queued reply.
    events_.push_back({Event::Type::Write, clock_.nowMs(), kind_, {}, frame});
    if (!open_) {
        return false;
    }
    Reply reply;
    // Queued replies come before the responder; with neither, the reply is empty, which means
    // silence.
    if (!replies_.empty()) {
        reply = std::move(replies_.front());
        replies_.pop_front();
    } else if (responder) {
        reply = responder(frame);
    }
    for (auto& piece : reply) {
        // Piece times count from the write: a write at 1000000 with afterMs 5 arrives at 1000005.
        pending_.push_back({clock_.nowMs() + piece.afterMs, std::move(piece.bytes)});
    }
    return true;
}

QByteArray ScriptedLink::readUntil(std::int64_t deadlineMs) {
    // When nothing is due by the deadline, the clock moves past it, so the caller sees its
    // time-out as having passed.
    if (!open_ || pending_.empty() || pending_.front().atMs > deadlineMs) {
        clock_.advanceTo(deadlineMs + 1);
        return {};
    }
    Arrival arrival = std::move(pending_.front());
    pending_.pop_front();
    clock_.advanceTo(arrival.atMs);
    return arrival.bytes;
}

std::vector<QByteArray> ScriptedLink::writes() const {
    std::vector<QByteArray> frames;
    for (const auto& event : events_) {
        if (event.type == Event::Type::Write) {
            frames.push_back(event.bytes);
        }
    }
    return frames;
}

} // namespace uprovia::testing
