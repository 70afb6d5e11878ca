#pragma once

#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace uprovia {

// Items waiting for their deadlines, the earliest on top. Each item is in the heap at most once
// and knows its place, so one whose wait ended otherwise (its descriptor became ready, a stop)
// leaves at once instead of lingering until its deadline: a loop of a thousand fibers that each
// wait 1.2 s for a reply that comes in a millisecond would otherwise carry tens of thousands
// of stale entries. Item needs `deadline` (ordered with <) and `std::size_t heapSlot`.
template <typename Item> class DeadlineHeap {
public:
    static constexpr std::size_t kNotQueued = std::numeric_limits<std::size_t>::max();

    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    Item& front() const { return *items_.front(); }

    // `item` must not be queued.
    void push(Item& item) {
        items_.push_back(&item);
        item.heapSlot = items_.size() - 1;
        siftUp(item.heapSlot);
    }

    // Does nothing when `item` is not queued.
    void remove(Item& item) {
        const std::size_t slot = item.heapSlot;
        if (slot == kNotQueued) {
            return;
        }
        item.heapSlot = kNotQueued;
        Item* const last = items_.back();
        items_.pop_back();
        if (last == &item) {
            return;
        }
        place(slot, last);
        siftUp(slot);
        siftDown(last->heapSlot);
    }

private:
    void place(std::size_t slot, Item* item) {
        items_[slot] = item;
        item->heapSlot = slot;
    }

    void siftUp(std::size_t slot) {
        Item* const item = items_[slot];
        while (slot > 0) {
            const std::size_t parent = (slot - 1) / 2;
            if (!(item->deadline < items_[parent]->deadline)) {
                break;
            }
            place(slot, items_[parent]);
            slot = parent;
        }
        place(slot, item);
    }

    void siftDown(std::size_t slot) {
        Item* const item = items_[slot];
        const std::size_t count = items_.size();
        for (;;) {
            std::size_t child = 2 * slot + 1;
            if (child >= count) {
                break;
            }
            if (child + 1 < count && items_[child + 1]->deadline < items_[child]->deadline) {
                ++child;
            }
            if (!(items_[child]->deadline < item->deadline)) {
                break;
            }
            place(slot, items_[child]);
            slot = child;
        }
        place(slot, item);
    }

    std::vector<Item*> items_;
};

} // namespace uprovia
