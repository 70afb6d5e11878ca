/*
 * Reads the kernel's cumulative CPU-wait counter once at construction and again on request, and
 * turns the difference into a share of the elapsed steady-clock time.
 */
#include "cpu_pressure.h"

#include <exception>
#include <fstream>
#include <string>

namespace uprovia::bench {

CpuPressure::CpuPressure()
    : waitedAtStart_(waitedMicroseconds()), start_(std::chrono::steady_clock::now()) {}

// The first line reads "some avg10=... avg60=... avg300=... total=<microseconds>".
std::optional<std::int64_t> CpuPressure::waitedMicroseconds() {
    std::ifstream file("/proc/pressure/cpu");
    std::string line;
    if (!std::getline(file, line)) {
        return std::nullopt;
    }
    const auto at = line.find("total=");
    if (line.rfind("some ", 0) != 0 || at == std::string::npos) {
        return std::nullopt;
    }
    try {
        // Text after the number is ignored; a missing or out-of-range number throws and gives
        // nothing.
        return std::stoll(line.substr(at + 6));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<double> CpuPressure::shareSinceStart() const {
    using namespace std::chrono;
    const auto waited = waitedMicroseconds();
    const auto wall = duration_cast<microseconds>(steady_clock::now() - start_).count();
    // Nothing when either reading failed or no time has passed, which also keeps the division from
    // dividing by zero.
    if (!waitedAtStart_ || !waited || wall <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(*waited - *waitedAtStart_) / static_cast<double>(wall);
}

} // namespace uprovia::bench
