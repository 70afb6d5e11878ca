#include "cli_live_board.h"

#include <cstdio>

namespace uprovia::cli {
namespace {

constexpr qint64 kProgressRedrawMs = 100;
constexpr int kWidth = 100; // a line that wraps would break the count of lines to redraw

void Write(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

LiveBoard::LiveBoard(std::size_t lines, bool terminal) : lines_(lines), terminal_(terminal) {
    sinceDraw_.start();
}

void LiveBoard::set(std::size_t line, const QString& text, bool urgent) {
    if (!terminal_) {
        return;
    }
    const std::lock_guard lock(mutex_);
    lines_.at(line) = text;
    if (!cleared_ && (urgent || sinceDraw_.elapsed() >= kProgressRedrawMs)) {
        draw();
    }
}

void LiveBoard::printAbove(const QString& text) {
    const std::lock_guard lock(mutex_);
    erase();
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

// Back to the board's first line, and everything below it cleared.
void LiveBoard::erase() {
    if (terminal_ && drawn_ > 0) {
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
    for (const QString& line : lines_) {
        board += line.left(kWidth).toUtf8() + '\n';
    }
    Write(board);
    drawn_ = static_cast<int>(lines_.size());
    sinceDraw_.restart();
}

} // namespace uprovia::cli
