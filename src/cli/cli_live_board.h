#pragma once

// One live line per bus at the bottom of a terminal, redrawn in place; the lines of devices
// that ended scroll above it. Without a terminal only those lines are printed.
#include <QElapsedTimer>
#include <QString>

#include <mutex>
#include <vector>

namespace uprovia::cli {

class LiveBoard {
public:
    LiveBoard(std::size_t lines, bool terminal);

    // Sets a line. Progress (urgent false) is drawn at most ten times a second.
    void set(std::size_t line, const QString& text, bool urgent);
    // Prints a line on stderr above the board.
    void printAbove(const QString& text);
    // Takes the board off the terminal for good.
    void clear();

private:
    void erase();
    void draw();

    std::mutex mutex_;
    std::vector<QString> lines_;
    bool terminal_;
    bool cleared_ = false;
    int drawn_ = 0;
    QElapsedTimer sinceDraw_;
};

} // namespace uprovia::cli
