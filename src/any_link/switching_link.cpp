/*
 * Forwards each Link call to one of two links, a TCP one and a serial one, chosen by the kind the
 * last open() named; kind_ starts as Serial. side() makes a side the first time it is needed and
 * keeps it, so closing and reopening reuses the same object. open() moves the stored stop token
 * from the side being left to the side taken, so only the active side watches it. Before any open,
 * active() is null and each call answers as a closed link would: false, empty, zero, or a sleep to
 * the deadline.
 */
#include "any_link/switching_link.h"

#include "any_link/make_tcp_link.h"
#include "link/clock.h"
#include "link/serial_link.h"

namespace uprovia {

SwitchingLink::SwitchingLink(Clock& clock) : clock_(clock) {}

SwitchingLink::~SwitchingLink() = default;

Link& SwitchingLink::side(LinkKind kind) {
    // A reference to the member itself, so assigning made stores the new link in tcp_ or serial_.
    std::unique_ptr<Link>& made = kind == LinkKind::Tcp ? tcp_ : serial_;
    if (!made) {
        if (kind == LinkKind::Tcp) {
            made = MakeTcpLink(clock_);
        } else {
            made = std::make_unique<SerialLink>(clock_);
        }
    }
    return *made;
}

bool SwitchingLink::open(LinkKind kind, const LinkSettings& settings) {
    const bool switching = kind != kind_;
    // The old side must let go of the stop before kind_ changes, since active() reads kind_ and
    // would return the new side afterwards.
    if (Link* const before = active(); switching && before != nullptr) {
        before->watchStop({});
    }
    kind_ = kind;
    // Taken before side() makes the link: a first open(Serial) is no switch, as kind_ starts as
    // Serial, yet fresh is true, so the new side still gets the token.
    const bool fresh = active() == nullptr;
    Link& link = side(kind);
    if (switching || fresh) {
        link.watchStop(stop_);
    }
    return link.open(kind, settings);
}

QString SwitchingLink::openError() const {
    const Link* const link = active();
    return link != nullptr ? link->openError() : QString();
}

void SwitchingLink::close() {
    if (Link* const link = active()) {
        link->close();
    }
}

bool SwitchingLink::isOpen() const {
    const Link* const link = active();
    return link != nullptr && link->isOpen();
}

std::size_t SwitchingLink::discardPending() {
    Link* const link = active();
    return link != nullptr ? link->discardPending() : 0;
}

bool SwitchingLink::write(const QByteArray& frame) {
    Link* const link = active();
    return link != nullptr && link->write(frame);
}

std::optional<LineSettings> SwitchingLink::lineInForce() const {
    const Link* const link = active();
    return link != nullptr ? link->lineInForce() : std::nullopt;
}

void SwitchingLink::watchStop(std::stop_token stop) {
    // Kept so that a side opened or switched to later gets it from open().
    stop_ = std::move(stop);
    if (Link* const link = active()) {
        link->watchStop(stop_);
    }
}

QByteArray SwitchingLink::readUntil(std::int64_t deadlineMs) {
    if (Link* const link = active()) {
        return link->readUntil(deadlineMs);
    }
    // Never opened: closed, so it waits out the deadline as a closed link does, a stop aside.
    const std::int64_t left = deadlineMs + 1 - clock_.nowMs();
    // Sleeps until one past the deadline: with deadline 1000 and the clock at 990 it sleeps 11 ms;
    // at 1001 it returns at once.
    if (left > 0) {
        clock_.sleepUnlessStopped(left, stop_);
    }
    return {};
}

} // namespace uprovia
