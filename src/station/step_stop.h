#pragma once

#include <stop_token>

namespace uprovia {

// Asks a running step, from any thread, to end at its next pause. The step then closes its
// link, sends nothing more and ends Interrupted: a device already in its loader stays there,
// never told to run half-written firmware. One request stops every step that was given this
// object, now or later.
//
// Not for a signal handler (a request may take a lock): a handler hands the signal to a thread
// that calls request().
class StepStop {
public:
    void request() { source_.request_stop(); }
    bool requested() const { return source_.stop_requested(); }
    // What a pause waits on (Clock::sleepUnlessStopped).
    std::stop_token token() const { return source_.get_token(); }

private:
    std::stop_source source_;
};

} // namespace uprovia
