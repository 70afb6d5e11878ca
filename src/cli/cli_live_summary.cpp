/*
 * Decides which lines the live board draws for a given terminal height: every bus line when they
 * fit, else a counts line followed by the non-empty lines that fit and a trailing "more running"
 * line. LiveBoard calls EveryLineFits and LayOutLiveBoard with rows from the terminal on stderr, 0
 * meaning unknown.
 */
#include "cli_live_summary.h"

#include <algorithm>

namespace uprovia::cli {

QString CountsLine(const LiveCounts& counts) {
    return QStringLiteral("running %1, waiting %2, upgraded %3, failed %4")
        .arg(counts.running)
        .arg(counts.waiting)
        .arg(counts.upgraded)
        .arg(counts.failed);
}

bool EveryLineFits(std::size_t lines, int rows) {
    // An unknown size (0 or less) counts as fitting; otherwise one row stays free, so 24 rows fit
    // 23 lines.
    return rows <= 0 || lines < static_cast<std::size_t>(rows);
}

QStringList LayOutLiveBoard(const std::vector<QString>& lines, const LiveCounts& counts, int rows) {
    if (EveryLineFits(lines.size(), rows)) {
        return QStringList(lines.begin(), lines.end());
    }
    QStringList running;
    for (const QString& line : lines) {
        if (!line.isEmpty()) {
            running.append(line);
        }
    }
    // Rows below the counts line, one kept free for the cursor.
    const qsizetype room = std::max(rows - 2, 0);
    QStringList board{CountsLine(counts)};
    if (running.size() <= room) {
        return board + running;
    }
    // A terminal of 2 rows or fewer leaves room only for the counts line.
    if (room == 0) {
        return board;
    }
    board += running.first(room - 1);
    board.append(QStringLiteral("... and %1 more running").arg(running.size() - (room - 1)));
    return board;
}

} // namespace uprovia::cli
