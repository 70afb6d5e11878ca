#pragma once

#include "device_options.h"

#include <QByteArray>

#include <chrono>

namespace uprovia::devsim {

// A pipe that wakes a transport thread blocked in poll() when it is told to stop.
class WakePipe {
public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    int readFd() const { return fds_[0]; }
    void wake();
    bool woken() const;

private:
    int fds_[2] = {-1, -1};
};

using SteadyTime = std::chrono::steady_clock::time_point;

// Blocks until the deadline; false when the pipe woke it (the transport stops).
bool WaitUntil(const WakePipe& wake, SteadyTime deadline);

// Writes all bytes to a blocking descriptor; false when the descriptor failed.
bool WriteAll(int fd, QByteArrayView bytes);

// Sends one reply as the faults shape it: the processing delay (and lateMs more, for a reply a
// fault makes late) and the time the request took on the wire, both counted from `taken`, when
// the device took the request up, so its own handling is part of the delay rather than added
// to it; then in pieces with gaps, each byte taking its wire time at wireBaud (from
// WireRate::pacingBaud; 0: no pacing). False when the transport stops or the descriptor fails.
bool SendReply(int fd, QByteArrayView reply, qsizetype requestBytes, int wireBaud,
               const Faults& faults, int lateMs, const WakePipe& wake, SteadyTime taken);

} // namespace uprovia::devsim
