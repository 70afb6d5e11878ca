#include "reply_queue.h"

namespace uprovia::devsim {

void ReplyQueue::push(std::chrono::steady_clock::time_point due, std::size_t device,
                      std::uint64_t connection, QByteArray bytes) {
    pieces_.push({due, device, connection, std::move(bytes), nextOrder_++});
}

std::vector<QueuedPiece> ReplyQueue::takeDue(std::chrono::steady_clock::time_point now) {
    std::vector<QueuedPiece> due;
    while (!pieces_.empty() && pieces_.top().due <= now) {
        // top() is const; the piece leaves the queue right after, so its bytes may be copied
        // cheaply (QByteArray shares them).
        due.push_back(pieces_.top());
        pieces_.pop();
    }
    return due;
}

std::optional<std::chrono::steady_clock::time_point> ReplyQueue::nextDue() const {
    if (pieces_.empty()) {
        return std::nullopt;
    }
    return pieces_.top().due;
}

} // namespace uprovia::devsim
