// The live board with more lines than the terminal has rows: counts per state first, then as
// many running devices as fit, never more rows than the terminal has.
#include "cli_live_summary.h"

#include <gtest/gtest.h>

namespace uprovia::cli {
namespace {

TEST(LiveSummary, CountsNameEveryState) {
    EXPECT_EQ(CountsLine({.waiting = 35, .running = 812, .upgraded = 150, .failed = 3}),
              QStringLiteral("running 812, waiting 35, upgraded 150, failed 3"));
}

TEST(LiveSummary, BoardLayoutForTheRowsThereAre) {
    const LiveCounts counts{.waiting = 1, .running = 3, .upgraded = 2, .failed = 1};
    const QString summary = CountsLine(counts);
    // Five buses: three running, two between devices or done.
    const std::vector<QString> lines = {QStringLiteral("a"), QString(), QStringLiteral("c"),
                                        QStringLiteral("d"), QString()};
    const struct {
        int rows;
        QStringList drawn;
    } cases[] = {
        {0, {"a", "", "c", "d", ""}},  // no terminal size known: as before, every line
        {40, {"a", "", "c", "d", ""}}, // they all fit
        {6, {"a", "", "c", "d", ""}},  // the last that fits: a row stays free for the cursor
        {5, {summary, "a", "c", "d"}}, // counts, then only the running ones
        {4, {summary, "a", "... and 2 more running"}},
        {3, {summary, "... and 3 more running"}},
        {2, {summary}},
        {1, {summary}},
    };
    for (const auto& c : cases) {
        const QStringList drawn = LayOutLiveBoard(lines, counts, c.rows);
        EXPECT_EQ(drawn, c.drawn) << c.rows
                                  << " rows: " << drawn.join(QLatin1Char('|')).toStdString();
        if (c.rows > 1) {
            EXPECT_LT(drawn.size(), c.rows) << c.rows << " rows";
        }
    }
}

TEST(LiveSummary, AThousandLinesInTwentyFourRows) {
    std::vector<QString> lines(1000);
    for (std::size_t line = 0; line < lines.size(); line += 2) {
        lines[line] = QStringLiteral("127.0.0.1:%1 ID 1: Programming ...").arg(24000 + line);
    }
    const QStringList drawn =
        LayOutLiveBoard(lines, {.waiting = 0, .running = 500, .upgraded = 500, .failed = 0}, 24);
    ASSERT_EQ(drawn.size(), 23);
    EXPECT_EQ(drawn.first(), QStringLiteral("running 500, waiting 0, upgraded 500, failed 0"));
    EXPECT_EQ(drawn[1], lines[0]);
    EXPECT_EQ(drawn[21], lines[40]);
    EXPECT_EQ(drawn.last(), QStringLiteral("... and 479 more running"));
}

} // namespace
} // namespace uprovia::cli
