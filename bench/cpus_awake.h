#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace uprovia::bench {

// Keeps every CPU out of its idle state while a timed run goes on, with one idle-class thread
// per CPU that runs only when nothing else wants that CPU. On a virtual machine whose idle
// state halts the virtual CPU, waking a halted CPU costs milliseconds and a hypervisor trip;
// that cost belongs to the machine, not to the station, and would otherwise swamp what the
// benchmark measures. Ordinary threads preempt these at once.
class CpusAwake {
public:
    explicit CpusAwake(bool enabled);
    ~CpusAwake();
    CpusAwake(const CpusAwake&) = delete;
    CpusAwake& operator=(const CpusAwake&) = delete;

    // How many threads run in the idle class; 0 when disabled or the class is refused.
    int threads() const { return idleThreads_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> idleThreads_{0};
    std::vector<std::thread> threads_;
};

} // namespace uprovia::bench
