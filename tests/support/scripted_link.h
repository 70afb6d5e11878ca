#pragma once

#include "link/link.h"
#include "virtual_clock.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>
#include <vector>

namespace uprovia::testing {

// A Link on a virtual clock. Every request written takes the next scripted reply, whose
// pieces arrive at given times after the write; a request without a scripted reply meets
// silence. Everything the station does on the link is recorded in order.
class ScriptedLink final : public Link {
public:
    struct Piece {
        std::int64_t afterMs; // time after the write at which these bytes arrive
        QByteArray bytes;
    };
    using Reply = std::vector<Piece>;

    struct Event {
        enum class Type { Open, OpenFailed, Close, Write } type;
        std::int64_t atMs;
        LinkKind kind;
        QString line; // line-settings text at an open
        QByteArray bytes;
    };

    explicit ScriptedLink(VirtualClock& clock) : clock_(clock) {}

    // Replies for the coming writes, in order. A default-constructed Reply is silence.
    void queueReply(Reply reply) { replies_.push_back(std::move(reply)); }
    void queueSilence(int count = 1) {
        for (int i = 0; i < count; ++i) {
            replies_.push_back({});
        }
    }
    // Decides per open whether it succeeds; by default every open does.
    std::function<bool(LinkKind, const LinkSettings&)> acceptOpen;
    // Computes a reply for each written frame; used when no queued reply is left.
    std::function<Reply(const QByteArray&)> responder;

    bool open(LinkKind kind, const LinkSettings& settings) override;
    void close() override;
    bool isOpen() const override { return open_; }
    LinkKind kind() const override { return kind_; }
    // Drops what has arrived by now; what is still on its way arrives later, as on a wire.
    std::size_t discardPending() override;
    bool write(const QByteArray& frame) override;
    // The line of the last serial open, as a port would run it, or of the last TCP open that
    // named the line behind a serial device server.
    std::optional<LineSettings> lineInForce() const override { return line_; }
    QByteArray readUntil(std::int64_t deadlineMs) override;

    const std::vector<Event>& events() const { return events_; }
    std::vector<QByteArray> writes() const;

private:
    struct Arrival {
        std::int64_t atMs;
        QByteArray bytes;
    };

    VirtualClock& clock_;
    bool open_ = false;
    LinkKind kind_ = LinkKind::Serial;
    std::optional<LineSettings> line_;
    std::deque<Reply> replies_;
    std::deque<Arrival> pending_;
    std::vector<Event> events_;
};

} // namespace uprovia::testing
