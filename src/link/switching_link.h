#pragma once

#include "link/link.h"

#include <memory>
#include <utility>

namespace uprovia {

class Clock;

// Opens whichever real link the kind names, keeping one of each so a step's recipe can close
// and reopen them. This is the Link the steps use outside the unit tests.
class SwitchingLink final : public Link {
public:
    explicit SwitchingLink(Clock& clock);
    ~SwitchingLink() override;

    bool open(LinkKind kind, const LinkSettings& settings) override;
    QString openError() const override { return active().openError(); }
    void close() override;
    bool isOpen() const override { return active().isOpen(); }
    LinkKind kind() const override { return kind_; }
    std::size_t discardPending() override { return active().discardPending(); }
    bool write(const QByteArray& frame) override { return active().write(frame); }
    std::optional<LineSettings> lineInForce() const override { return active().lineInForce(); }
    // Only the link in use watches the stop: the other holds no wake-up descriptor.
    void watchStop(std::stop_token stop) override {
        stop_ = std::move(stop);
        active().watchStop(stop_);
    }
    QByteArray readUntil(std::int64_t deadlineMs) override {
        return active().readUntil(deadlineMs);
    }

private:
    Link& active() const;

    LinkKind kind_ = LinkKind::Serial;
    std::stop_token stop_;
    std::unique_ptr<Link> serial_;
    std::unique_ptr<Link> tcp_;
};

} // namespace uprovia
