#pragma once

// The rules of code a fiber runs, checked in debug builds where the fiber would pause: not
// while an exception unwinds it nor inside a catch handler (the exception being handled is the
// thread's, which the next fiber to run would take as its own), and not while it holds a lock
// (the next fiber to take that lock on the same thread would wait for ever, or, with a
// recursive lock, walk in). Code reachable from a fiber marks its locks with a LockHeld beside
// the locker, so the check knows of them.
#include <cassert>
#include <exception>

namespace uprovia {

class LockHeld {
public:
    LockHeld() { ++held_; }
    ~LockHeld() { --held_; }
    LockHeld(const LockHeld&) = delete;
    LockHeld& operator=(const LockHeld&) = delete;

    static int onThisThread() { return held_; }

private:
    static inline thread_local int held_ = 0;
};

// Asserts the rules above (nothing in a build without assertions).
inline void CheckMayPause() {
    assert(std::uncaught_exceptions() == 0 && "a fiber must not pause while unwinding");
    assert(std::current_exception() == nullptr && "a fiber must not pause inside a catch handler");
    assert(LockHeld::onThisThread() == 0 && "a fiber must not pause holding a lock");
}

} // namespace uprovia
