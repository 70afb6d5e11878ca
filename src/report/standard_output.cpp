/*
 * Writes each byte block to stdout and flushes it while holding one lock. The first write that
 * fails with EPIPE marks the output closed for good, so later writes return at once. The closed
 * handler runs from MarkClosed after the lock is released.
 */
#include "report/standard_output.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

namespace uprovia {
namespace {

std::mutex g_writing; // one call's bytes stay together, and its error is its own
std::atomic<bool> g_closed{false};
std::atomic<void (*)()> g_closedHandler{nullptr};

void MarkClosed() {
    // exchange lets only the first thread to see EPIPE run the handler, even when two writes fail
    // at once.
    if (g_closed.exchange(true)) {
        return;
    }
    if (void (*handler)() = g_closedHandler.load()) {
        handler();
    }
}

} // namespace

void WriteStandardOutput(const QByteArray& bytes) {
    if (g_closed.load()) {
        return;
    }
    bool noReader = false;
    {
        const std::lock_guard lock(g_writing);
        // Reset so an errno left over from earlier code is not read as this write's EPIPE.
        errno = 0;
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        const bool failed = std::fflush(stdout) != 0;
        noReader = failed && errno == EPIPE;
        if (failed) {
            std::clearerr(stdout);
        }
    }
    if (noReader) {
        MarkClosed();
    }
}

bool StandardOutputClosed() {
    return g_closed.load();
}

void SetStandardOutputClosedHandler(void (*handler)()) {
    g_closedHandler.store(handler);
}

} // namespace uprovia
