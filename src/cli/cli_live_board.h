#pragma once

// One live line per bus at the bottom of a terminal, redrawn in place; the lines of devices
// that ended scroll above it. Without a terminal only those lines are printed. With more buses
// than the terminal has rows the board shows the counts per state and the running devices that
// fit, and only failures scroll above it (LayOutLiveBoard).
#include "cli_live_summary.h"

#include <QElapsedTimer>
#include <QString>

#include <mutex>
#include <vector>

namespace uprovia::cli {

class LiveBoard {
public:
    LiveBoard(std::size_t lines, bool terminal);

    // Whether there is a board at all (stderr is a terminal): without one, a line's text need
    // not even be made.
    bool shown() const { return terminal_; }
    // Sets a line. Progress (urgent false) is drawn at most ten times a second.
    void set(std::size_t line, const QString& text, bool urgent);
    // Prints a line on stderr above the board.
    void printAbove(const QString& text);
    // Takes the board off the terminal for good.
    void clear();

    // The run's devices, all waiting at first.
    void setDevices(int devices);
    // A device of the bus on `line` starts.
    void deviceStarted();
    // A device of the bus on `line` ended (or was never started) with this line for the log: a
    // failure scrolls above the board, an upgrade only when every line fits.
    void deviceEnded(std::size_t line, bool started, bool upgraded, const QString& text);

private:
    void erase();
    void draw();

    std::mutex mutex_;
    std::vector<QString> lines_;
    bool terminal_;
    bool cleared_ = false;
    int drawn_ = 0;
    LiveCounts counts_;
    QElapsedTimer sinceDraw_;
};

} // namespace uprovia::cli
