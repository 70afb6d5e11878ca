#pragma once

#include "link/link.h"

#include <memory>
#include <utility>

namespace uprovia {

class Clock;

// Opens whichever real link the kind names, keeping one of each so a step's recipe can close
// and reopen them. This is the Link the steps use outside the unit tests, on every front end:
// the command line's single target, the window's steps and each line of a run over many.
// Each side is made at its first open, on the thread or fiber that opens it: a TCP line holds
// no serial port object, a serial line no event loop. The TCP side is MakeTcpLink's.
class SwitchingLink final : public Link {
public:
    explicit SwitchingLink(Clock& clock);
    ~SwitchingLink() override;

    bool open(LinkKind kind, const LinkSettings& settings) override;
    QString openError() const override;
    void close() override;
    bool isOpen() const override;
    LinkKind kind() const override { return kind_; }
    std::size_t discardPending() override;
    bool write(const QByteArray& frame) override;
    std::optional<LineSettings> lineInForce() const override;
    // Only the link in use watches the stop: the other holds no wake-up descriptor.
    void watchStop(std::stop_token stop) override;
    QByteArray readUntil(std::int64_t deadlineMs) override;

private:
    // The side in use; null before its first open.
    Link* active() const { return kind_ == LinkKind::Tcp ? tcp_.get() : serial_.get(); }
    // The side of `kind`, made when it is first needed.
    Link& side(LinkKind kind);

    Clock& clock_;
    LinkKind kind_ = LinkKind::Serial;
    std::stop_token stop_;
    std::unique_ptr<Link> serial_;
    std::unique_ptr<Link> tcp_;
};

} // namespace uprovia
