// The queue of held-back reply pieces that one timer serves for every device: earliest first,
// pieces due together in the order they came, later ones left for the next turn.
#include "reply_queue.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

namespace uprovia::devsim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One piece: when it falls due after the start, which device it is for, and its bytes.
struct Pushed {
    std::chrono::milliseconds due;
    std::size_t device;
    const char* bytes;
};

struct QueueCase {
    const char* name;
    std::vector<Pushed> pushed;
    std::chrono::milliseconds now;                 // takeDue at this time after the common start
    std::vector<const char*> taken;                // what leaves, in order
    std::optional<std::chrono::milliseconds> next; // nextDue afterwards
};

void PrintTo(const QueueCase& c, std::ostream* out) {
    *out << c.name;
}

class ReplyQueueOrder : public ::testing::TestWithParam<QueueCase> {};

// Pushes every piece with connection 1, takes what is due at start + now, and checks the order
// taken, how many remain and when the next one falls due.
TEST_P(ReplyQueueOrder, TakesWhatIsDueEarliestFirst) {
    const QueueCase& c = GetParam();
    const Clock::time_point start = Clock::now();
    ReplyQueue queue;
    for (const Pushed& p : c.pushed) {
        queue.push(start + p.due, p.device, 1, QByteArray(p.bytes));
    }
    std::vector<QByteArray> taken;
    // A piece due exactly at now is taken: in LaterPiecesWait "soon", due at 20 ms, leaves at 20
    // ms.
    for (const QueuedPiece& piece : queue.takeDue(start + c.now)) {
        taken.push_back(piece.bytes);
    }
    std::vector<QByteArray> expected(c.taken.begin(), c.taken.end());
    EXPECT_EQ(taken, expected);
    // For example, LaterPiecesWait pushes 3 and takes 2, leaving "later", which is then due at 50
    // ms.
    EXPECT_EQ(queue.size(), c.pushed.size() - c.taken.size());
    if (c.next) {
        ASSERT_TRUE(queue.nextDue().has_value());
        EXPECT_EQ(*queue.nextDue(), start + *c.next);
    } else {
        EXPECT_FALSE(queue.nextDue().has_value());
    }
}

// In NothingDueYet, 24 ms is just before the earliest piece, so nothing leaves. nextDue is 25 ms,
// from the second piece pushed, not the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyQueueOrder,
    ::testing::Values(QueueCase{"Empty", {}, 10ms, {}, std::nullopt},
                      QueueCase{"PushedOutOfOrder",
                                {{30ms, 0, "c"}, {10ms, 1, "a"}, {20ms, 2, "b"}},
                                30ms,
                                {"a", "b", "c"},
                                std::nullopt},
                      QueueCase{"SameMomentKeepsArrivalOrder",
                                {{10ms, 4, "first"}, {10ms, 2, "second"}, {10ms, 4, "third"}},
                                10ms,
                                {"first", "second", "third"},
                                std::nullopt},
                      QueueCase{"LaterPiecesWait",
                                {{5ms, 0, "now"}, {50ms, 0, "later"}, {20ms, 1, "soon"}},
                                20ms,
                                {"now", "soon"},
                                50ms},
                      QueueCase{"NothingDueYet", {{40ms, 0, "a"}, {25ms, 3, "b"}}, 24ms, {}, 25ms}),
    [](const ::testing::TestParamInfo<QueueCase>& param) { return param.param.name; });

// A taken piece carries back the device, connection and due time it was pushed with, and taking it
// empties the queue.
TEST(ReplyQueue, APieceKeepsItsDeviceAndConnection) {
    const Clock::time_point start = Clock::now();
    ReplyQueue queue;
    queue.push(start + 1ms, 7, 42, QByteArray("x"));
    const std::vector<QueuedPiece> taken = queue.takeDue(start + 1ms);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].device, 7u);
    EXPECT_EQ(taken[0].connection, 42u);
    EXPECT_EQ(taken[0].due, start + 1ms);
    EXPECT_TRUE(queue.empty());
}

} // namespace
} // namespace uprovia::devsim
