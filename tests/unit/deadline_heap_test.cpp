// The fibers' timers: the earliest deadline on top, whatever order they came and left in.
#include "fibers/deadline_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace uprovia {
namespace {

struct Waiter {
    int deadline = 0;
    std::size_t heapSlot = DeadlineHeap<Waiter>::kNotQueued;
};

// Takes everything off the top, in order.
std::vector<int> Drain(DeadlineHeap<Waiter>& heap) {
    std::vector<int> order;
    while (!heap.empty()) {
        Waiter& top = heap.front();
        order.push_back(top.deadline);
        heap.remove(top);
        EXPECT_EQ(top.heapSlot, DeadlineHeap<Waiter>::kNotQueued);
    }
    return order;
}

TEST(DeadlineHeap, TheEarliestIsOnTopAfterAnyPushesAndRemovals) {
    // Random arrivals and departures from anywhere in the heap (the top, the last slot, the
    // middle), checked against a sorted list of what should still be there.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<Waiter> waiters(1 + random() % 40);
        DeadlineHeap<Waiter> heap;
        std::vector<int> expected;
        for (Waiter& waiter : waiters) {
            waiter.deadline = static_cast<int>(random() % 30); // with equal deadlines
            heap.push(waiter);
            expected.push_back(waiter.deadline);
        }
        for (Waiter& waiter : waiters) {
            if (random() % 3 == 0) {
                expected.erase(std::find(expected.begin(), expected.end(), waiter.deadline));
                heap.remove(waiter);
                heap.remove(waiter); // a second time: not queued, nothing happens
            }
        }
        ASSERT_EQ(heap.size(), expected.size());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Drain(heap), expected) << "round " << round;
    }
}

TEST(DeadlineHeap, AnItemRemovedAndPushedAgainTakesItsNewPlace) {
    Waiter early{1};
    Waiter middle{5};
    Waiter late{9};
    DeadlineHeap<Waiter> heap;
    for (Waiter* waiter : {&late, &middle, &early}) {
        heap.push(*waiter);
    }
    heap.remove(early);
    early.deadline = 12; // its next pause ends last
    heap.push(early);
    EXPECT_EQ(Drain(heap), (std::vector<int>{5, 9, 12}));
}

} // namespace
} // namespace uprovia
