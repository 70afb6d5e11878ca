#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace uprovia::bench {

// The share of a timed run during which some task on the machine waited for a CPU, from the
// kernel's pressure-stall counter. On a machine shared with other work, every hand-off of a
// request or reply through the pseudo-terminal (a kernel worker, then the reader) can wait out
// another task's time slice, milliseconds each; a run measured under such pressure says more
// about the machine than about the station, and this figure lets the reader tell. The
// benchmark's own idle-class threads count as waiting while the station's threads run, which is
// under one percent of the time.
class CpuPressure {
public:
    CpuPressure(); // starts counting now

    // Part of the wall time since the start, 0 to 1; none where the kernel does not tell.
    std::optional<double> shareSinceStart() const;

private:
    static std::optional<std::int64_t> waitedMicroseconds();

    std::optional<std::int64_t> waitedAtStart_;
    std::chrono::steady_clock::time_point start_;
};

} // namespace uprovia::bench
