#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

// Fails the test when what runs in this guard's scope has not returned within `bound`, and
// ends the test program then: a teardown that deadlocks would otherwise hang the test until
// CTest kills it, with nothing said about where.
class HangGuard {
public:
    HangGuard(std::string what, std::chrono::milliseconds bound)
        : watcher_([this, what = std::move(what), bound] {
              std::unique_lock lock(mutex_);
              if (!returned_.wait_for(lock, bound, [this] { return done_; })) {
                  ADD_FAILURE() << what << " did not return within " << bound.count() << " ms";
                  std::fflush(stdout);
                  std::_Exit(EXIT_FAILURE);
              }
          }) {}

    ~HangGuard() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        returned_.notify_one();
        watcher_.join();
    }

    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable returned_;
    bool done_ = false;
    std::thread watcher_; // last: it starts once the rest is ready
};
