#include "cpus_awake.h"

#include <algorithm>

#include <pthread.h>
#include <sched.h>

namespace uprovia::bench {

CpusAwake::CpusAwake(bool enabled) {
    if (!enabled) {
        return;
    }
    const unsigned cpus = std::max(1U, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cpus; ++i) {
        threads_.emplace_back([this] {
            // Without the idle class this thread would compete with the station for the CPU.
            const sched_param param{0};
            if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) != 0) {
                return;
            }
            ++idleThreads_;
            while (!stop_.load(std::memory_order_relaxed)) {
            }
        });
    }
}

CpusAwake::~CpusAwake() {
    stop_ = true;
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

} // namespace uprovia::bench
