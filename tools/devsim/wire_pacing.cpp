/*
 * Provides the timing and writing that the transports use to send a reply. WakePipe is a
 * non-blocking pipe that a transport's stop writes to. WaitUntil sleeps in ppoll on the pipe's
 * read end until a deadline, and SendReply builds on it. SendReply waits out the processing delay
 * and the request's wire time, then writes the reply piece by piece, each piece leaving only when
 * its last byte would have crossed the wire. Nothing here reads from the pipe, so after one wake
 * every later wait and check returns at once.
 */
#include "wire_pacing.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace uprovia::devsim {

using namespace std::chrono;

WakePipe::WakePipe() {
    if (::pipe(fds_) == 0) {
        ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
        ::fcntl(fds_[1], F_SETFL, O_NONBLOCK);
    }
}

WakePipe::~WakePipe() {
    for (const int fd : fds_) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void WakePipe::wake() {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(fds_[1], &byte, 1);
}

bool WakePipe::woken() const {
    pollfd pfd{fds_[0], POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0;
}

bool WaitUntil(const WakePipe& wake, SteadyTime deadline) {
    for (;;) {
        const auto left = deadline - steady_clock::now();
        if (left <= nanoseconds::zero()) {
            // At the deadline itself a pending wake still counts, so a stop that lands exactly
            // then is not missed.
            return !wake.woken();
        }
        const auto ns = duration_cast<nanoseconds>(left).count();
        const timespec timeout{static_cast<time_t>(ns / 1'000'000'000),
                               static_cast<long>(ns % 1'000'000'000)};
        pollfd pfd{wake.readFd(), POLLIN, 0};
        // ppoll takes a nanosecond timeout, which lets byte times shorter than a millisecond be
        // honoured.
        const int ready = ::ppoll(&pfd, 1, &timeout, nullptr);
        if (ready > 0) {
            return false;
        }
        // On EINTR the loop recomputes the time left and waits again.
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

bool WriteAll(int fd, QByteArrayView bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const auto size = static_cast<size_t>(bytes.size() - done);
        // MSG_NOSIGNAL: a station that went away must not kill the device with SIGPIPE.
        auto n = ::send(fd, bytes.data() + done, size, MSG_NOSIGNAL);
        // Descriptors that are not sockets fall back to write, because send fails on them with
        // ENOTSOCK.
        if (n < 0 && errno == ENOTSOCK) {
            n = ::write(fd, bytes.data() + done, size);
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

bool SendReply(int fd, QByteArrayView reply, qsizetype requestBytes, int wireBaud,
               const Faults& faults, int lateMs, const WakePipe& wake, SteadyTime taken) {
    // One byte takes kBitsPerByte bit times at wireBaud; a rate of 0 gives no per-byte delay.
    const nanoseconds byteTime =
        wireBaud > 0 ? nanoseconds(WireRate::kBitsPerByte * 1'000'000'000LL / wireBaud)
                     : nanoseconds(0);
    // The first deadline is counted from the time the request was taken, so the time the device
    // spent handling it is absorbed rather than added.
    SteadyTime due = taken + milliseconds(faults.delayMs + lateMs) + byteTime * requestBytes;
    if (!WaitUntil(wake, due)) {
        return false;
    }
    // Pieces: the chunk fault's size, or about 5 ms of wire time so pacing stays smooth.
    qsizetype piece = reply.size();
    if (faults.chunkBytes > 0) {
        piece = faults.chunkBytes;
    } else if (wireBaud > 0) {
        // With no chunk fault, a wireBaud of 0 leaves the whole reply as a single piece.
        piece = std::max<qsizetype>(1, wireBaud / WireRate::kBitsPerByte / 200);
    }
    for (qsizetype at = 0; at < reply.size(); at += piece) {
        const QByteArrayView part = reply.sliced(at, std::min(piece, reply.size() - at));
        if (at > 0 && faults.chunkBytes > 0) {
            // The gap is measured from the current time, and the max keeps the earlier deadline
            // when it is already later, so a gap never shrinks when writing ran late.
            due = std::max(due, steady_clock::now() + milliseconds(faults.chunkGapMs));
        }
        due += byteTime * part.size(); // the last byte of the piece has arrived by then
        if (!WaitUntil(wake, due) || !WriteAll(fd, part)) {
            return false;
        }
    }
    return true;
}

} // namespace uprovia::devsim
