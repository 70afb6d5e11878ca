#pragma once

// What the live board shows when a run has more lines than the terminal has rows: a line of
// counts per state, then as many running devices as fit. A pure function of the states and the
// rows, so the layout is tested without a terminal.
#include <QString>
#include <QStringList>

#include <vector>

namespace uprovia::cli {

// How many devices of the run are in each state.
struct LiveCounts {
    int waiting = 0;
    int running = 0;
    int upgraded = 0;
    int failed = 0;
};

// "running 812, waiting 35, upgraded 150, failed 3"
QString CountsLine(const LiveCounts& counts);

// Whether one live line per bus fits in a terminal of `rows` rows (one row stays free for the
// cursor below the board).
bool EveryLineFits(std::size_t lines, int rows);

// The lines the board draws: every line when they fit; else the counts, then the running lines
// (the non-empty ones) in their order, as many as fit, the last row saying how many more run.
QStringList LayOutLiveBoard(const std::vector<QString>& lines, const LiveCounts& counts, int rows);

} // namespace uprovia::cli
