// The run's writer does what it is handed on a thread of its own, in order: a write that waits
// (a slow disk's fdatasync) holds up neither the one who handed it over nor the order of the
// writes, a write that throws is said lost and the next ones are still done, and finish()
// returns once all are done.
#include "report/record_writer.h"

#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

namespace uprovia {
namespace {

TEST(RecordWriter, AWriteThatWaitsHoldsUpOnlyTheWriter) {
    RecordWriter writer;
    std::latch diskAnswers(1);
    std::vector<int> done; // the writer's until finish()
    writer.post([&] {
        diskAnswers.wait();
        done.push_back(1);
    });
    writer.post([&] { done.push_back(2); });
    diskAnswers.count_down(); // reached only because neither post waited for the disk
    writer.finish();
    EXPECT_EQ(done, (std::vector<int>{1, 2}));
}

TEST(RecordWriter, KeepsTheOrderOfEachThreadsWrites) {
    constexpr int kThreads = 4;
    constexpr int kWrites = 500;
    RecordWriter writer;
    std::vector<std::vector<int>> seen(kThreads); // the writer's until finish()
    std::vector<std::thread> lines;
    for (int line = 0; line < kThreads; ++line) {
        lines.emplace_back([&, line] {
            for (int write = 0; write < kWrites; ++write) {
                writer.post([&, line, write] { seen[line].push_back(write); });
            }
        });
    }
    for (std::thread& line : lines) {
        line.join();
    }
    writer.finish();
    std::vector<int> inOrder(kWrites);
    for (int write = 0; write < kWrites; ++write) {
        inOrder[write] = write;
    }
    for (int line = 0; line < kThreads; ++line) {
        EXPECT_EQ(seen[line], inOrder) << "line " << line;
    }
}

TEST(RecordWriter, AWriteThatThrowsIsSaidLostAndTheNextOnesAreDone) {
    std::vector<QString> lost;
    bool nextDone = false;
    {
        RecordWriter writer([&](const QString& why) { lost.push_back(why); });
        writer.post([] { throw std::runtime_error("no memory for the record"); });
        writer.post([&] { nextDone = true; });
    } // the destructor finishes
    EXPECT_EQ(lost, (std::vector<QString>{QStringLiteral("no memory for the record")}));
    EXPECT_TRUE(nextDone);
}

} // namespace
} // namespace uprovia
