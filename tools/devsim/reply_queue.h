#pragma once

#include <QByteArray>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <queue>
#include <vector>

namespace uprovia::devsim {

// One piece of a reply that waits for its time, and the connection it belongs to: a piece
// whose connection has gone since it was queued is dropped when it comes due.
struct QueuedPiece {
    std::chrono::steady_clock::time_point due;
    std::size_t device = 0;
    std::uint64_t connection = 0;
    QByteArray bytes;
    std::uint64_t order = 0; // pieces due at the same moment leave in the order they came
};

// The pieces every device holds back (a delay, chunks, wire pacing), earliest first, so one
// timer serves them all instead of a timer object per piece.
//
//   queue.push(now + 40ms, 3, connection, bytes);
//   timer.arm(*queue.nextDue());
//   ... when it fires: for (QueuedPiece& piece : queue.takeDue(now)) send(piece);
class ReplyQueue {
public:
    void push(std::chrono::steady_clock::time_point due, std::size_t device,
              std::uint64_t connection, QByteArray bytes);
    // Every piece due by `now`, earliest first.
    std::vector<QueuedPiece> takeDue(std::chrono::steady_clock::time_point now);
    std::optional<std::chrono::steady_clock::time_point> nextDue() const;
    bool empty() const { return pieces_.empty(); }
    std::size_t size() const { return pieces_.size(); }
    void clear() { pieces_ = {}; }

private:
    struct Later {
        bool operator()(const QueuedPiece& a, const QueuedPiece& b) const {
            return a.due != b.due ? a.due > b.due : a.order > b.order;
        }
    };
    std::priority_queue<QueuedPiece, std::vector<QueuedPiece>, Later> pieces_;
    std::uint64_t nextOrder_ = 0;
};

} // namespace uprovia::devsim
