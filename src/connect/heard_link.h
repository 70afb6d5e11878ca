#pragma once

// Counts every byte the line gave during a connect: bytes an exchange read, bytes dropped as
// stale before a later request, and bytes still waiting when the link is closed. A loader that
// answered after its exchange had given up still answered: on a shared line whose loader
// commands carry no device ID it may be listening, and the next device's commands would reach
// it too. Whether the line goes on reads this count, not only what the exchanges accepted.
#include "link/link.h"

#include <cstddef>
#include <utility>

namespace uprovia {

class HeardLink final : public Link {
public:
    explicit HeardLink(Link& inner) : inner_(inner) {}
    HeardLink(const HeardLink&) = delete;
    HeardLink& operator=(const HeardLink&) = delete;

    // Every byte that came from the line since this link was made.
    std::size_t bytesHeard() const { return heard_; }
    // Takes in what has arrived and not been read yet (the step is over, nothing reads it now).
    void hearTheRest() {
        if (inner_.isOpen()) {
            heard_ += inner_.discardPending();
        }
    }

    bool open(LinkKind kind, const LinkSettings& settings) override {
        return inner_.open(kind, settings);
    }
    QString openError() const override { return inner_.openError(); }
    void close() override {
        hearTheRest();
        inner_.close();
    }
    bool isOpen() const override { return inner_.isOpen(); }
    LinkKind kind() const override { return inner_.kind(); }
    std::size_t discardPending() override {
        const std::size_t dropped = inner_.discardPending();
        heard_ += dropped;
        return dropped;
    }
    bool write(const QByteArray& frame) override { return inner_.write(frame); }
    std::optional<LineSettings> lineInForce() const override { return inner_.lineInForce(); }
    void watchStop(std::stop_token stop) override { inner_.watchStop(std::move(stop)); }
    QByteArray readUntil(std::int64_t deadlineMs) override {
        QByteArray bytes = inner_.readUntil(deadlineMs);
        heard_ += static_cast<std::size_t>(bytes.size());
        return bytes;
    }

private:
    Link& inner_;
    std::size_t heard_ = 0;
};

} // namespace uprovia
