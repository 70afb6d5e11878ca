#pragma once

// The station's link as each front end carries it: on a thread of its own (the command line's
// single target, the window's step worker) or on a fiber of a loop that carries many lines (a
// run over many devices). Either way it is a SwitchingLink, as the steps get it.
#include "any_link/switching_link.h"
#include "fibers/fiber_clock.h"
#include "fibers/fiber_loop.h"
#include "link/clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace uprovia::testing {

enum class Carrier { Thread, Fiber };

inline std::string CarrierName(Carrier carrier) {
    return carrier == Carrier::Fiber ? "OnAFiber" : "OnAThread";
}

// Runs `body` with a link and clock of its own on the calling thread, or on the one fiber of a
// loop; returns when it has ended.
inline void RunCarried(Carrier carrier, const std::function<void(Link&, Clock&)>& body) {
    if (carrier == Carrier::Thread) {
        SystemClock clock;
        SwitchingLink link(clock);
        body(link, clock);
        return;
    }
    FiberLoop loop;
    ASSERT_TRUE(loop.usable());
    loop.spawn([&] {
        FiberClock clock(loop);
        SwitchingLink link(clock);
        body(link, clock);
    });
    loop.run();
}

} // namespace uprovia::testing
