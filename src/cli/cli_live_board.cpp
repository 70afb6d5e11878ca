/*
 * Keeps a block of live status lines at the bottom of stderr and redraws it in place with ANSI
 * escapes. `set` updates one line and redraws at most every kProgressRedrawMs unless the change is
 * urgent. `printAbove` and `deviceEnded` erase the block, write a line that scrolls, then redraw
 * the block below it. The counts kept by `setDevices`, `deviceStarted` and `deviceEnded` feed
 * LayOutLiveBoard when the lines outnumber the terminal rows. Every method that touches the board
 * takes `mutex_` (`set` checks `terminal_` first, which the constructor fixes), and `clear` stops
 * all later drawing.
 */
#include "cli_live_board.h"

#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace uprovia::cli {
namespace {

constexpr qint64 kProgressRedrawMs = 100;
constexpr int kWidth = 100; // a line that wraps would break the count of lines to redraw

void Write(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    // Flushing after each write makes escape sequences and text reach the terminal in the order
    // they were issued.
    std::fflush(stderr);
}

// The rows of the terminal on stderr; 0 when it cannot be told.
int TerminalRows() {
#ifdef Q_OS_UNIX
    winsize size{};
    // TIOCGWINSZ asks the terminal on stderr for its size; it fails when stderr is not a terminal.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) {
        return size.ws_row;
    }
#endif
    // A result of 0 makes EveryLineFits treat every line as fitting, so an unknown size never
    // switches to the counts view.
    return 0;
}

} // namespace

// `lines_` starts with `lines` empty strings, one slot per bus, which `set` and `deviceEnded`
// address by index.
LiveBoard::LiveBoard(std::size_t lines, bool terminal) : lines_(lines), terminal_(terminal) {
    // Starting the timer here means a progress update in the first 100 ms after construction does
    // not draw.
    sinceDraw_.start();
}

void LiveBoard::set(std::size_t line, const QString& text, bool urgent) {
    if (!terminal_) {
        return;
    }
    const std::lock_guard lock(mutex_);
    // `at` throws std::out_of_range for a line beyond those given to the constructor.
    lines_.at(line) = text;
    // After `clear`, lines are still stored but never drawn again.
    if (!cleared_ && (urgent || sinceDraw_.elapsed() >= kProgressRedrawMs)) {
        draw();
    }
}

void LiveBoard::printAbove(const QString& text) {
    const std::lock_guard lock(mutex_);
    // The board is erased first so the text starts where the board began and the redrawn board
    // lands below it.
    erase();
    // Without a terminal erase and draw do nothing, so only the text is written.
    Write(text.toUtf8() + '\n');
    if (!cleared_) {
        draw();
    }
}

void LiveBoard::clear() {
    const std::lock_guard lock(mutex_);
    erase();
    cleared_ = true;
}

void LiveBoard::setDevices(int devices) {
    const std::lock_guard lock(mutex_);
    // Resets every count, with all devices of the run waiting.
    counts_ = LiveCounts{.waiting = devices};
}

void LiveBoard::deviceStarted() {
    const std::lock_guard lock(mutex_);
    --counts_.waiting;
    ++counts_.running;
}

void LiveBoard::deviceEnded(std::size_t line, bool started, bool upgraded, const QString& text) {
    const std::lock_guard lock(mutex_);
    // A device that never started was still counted as waiting, so that count drops instead of the
    // running one.
    --(started ? counts_.running : counts_.waiting);
    ++(upgraded ? counts_.upgraded : counts_.failed);
    if (terminal_) {
        // An emptied line drops out of the running list that LayOutLiveBoard builds in the counts
        // view.
        lines_.at(line).clear();
    }
    // Without a terminal every ended device prints; with one, an upgrade prints only while all
    // lines fit, so a big run scrolls only its failures.
    const bool scrolls = !upgraded || !terminal_ || EveryLineFits(lines_.size(), TerminalRows());
    if (scrolls) {
        erase();
        Write(text.toUtf8() + '\n');
    }
    // A quiet upgrade redraws only under the throttle, so the counts refresh at most every
    // kProgressRedrawMs.
    if (!cleared_ && (scrolls || sinceDraw_.elapsed() >= kProgressRedrawMs)) {
        draw();
    }
}

// Back to the board's first line, and everything below it cleared.
void LiveBoard::erase() {
    if (terminal_ && drawn_ > 0) {
        // CSI n F moves the cursor to the start of the line n lines up and CSI J clears to the end
        // of the screen; with three lines drawn this writes "\x1b[3F\x1b[J".
        Write("\x1b[" + QByteArray::number(drawn_) + "F\x1b[J");
        drawn_ = 0;
    }
}

void LiveBoard::draw() {
    if (!terminal_) {
        return;
    }
    erase();
    QByteArray board;
    const QStringList shown = LayOutLiveBoard(lines_, counts_, TerminalRows());
    for (const QString& line : shown) {
        // Each line is cut to kWidth characters (UTF-16 units) so none wraps and the count in
        // `drawn_` matches the rows used.
        board += line.left(kWidth).toUtf8() + '\n';
    }
    Write(board);
    // `drawn_` tells the next erase how many lines to move up; each drawn line ended with a
    // newline, so the cursor sits just below the board.
    drawn_ = static_cast<int>(shown.size());
    sinceDraw_.restart();
}

} // namespace uprovia::cli
