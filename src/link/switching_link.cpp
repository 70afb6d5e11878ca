/*
 * Forwards the Link calls to one of two links it owns, serial or TCP, picked by the kind the last
 * open named.
 */
#include "link/switching_link.h"

#include "link/serial_link.h"
#include "link/tcp_link.h"

namespace uprovia {

SwitchingLink::SwitchingLink(Clock& clock)
    : serial_(std::make_unique<SerialLink>(clock)), tcp_(std::make_unique<TcpLink>(clock)) {}

SwitchingLink::~SwitchingLink() = default;

bool SwitchingLink::open(LinkKind kind, const LinkSettings& settings) {
    // When the kind changes, the link left behind drops its stop watch and the new one takes the
    // stored token. The old link is not closed here.
    if (kind != kind_) {
        active().watchStop({});
        kind_ = kind;
        active().watchStop(stop_);
    }
    return active().open(kind, settings);
}

void SwitchingLink::close() {
    active().close();
}

Link& SwitchingLink::active() const {
    return kind_ == LinkKind::Tcp ? *tcp_ : *serial_;
}

} // namespace uprovia
