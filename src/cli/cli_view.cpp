/*
 * Turns the station's view events into output for the command line. With --json each event becomes
 * one JSON line carrying its name and, when the view was given one, the target. Otherwise events
 * become text through PrintError. When stderr is a terminal, a progress bar is redrawn in place on
 * one line. maximum_, barClock_ and barDrawn_ tie the calls together: setProgressMaximum must come
 * before setProgress for a bar to draw, and finishBar closes the bar's line before any text is
 * printed.
 */
#include "cli_view.h"

#include "cli_common.h"
#include "link/link_text.h"
#include "station/text_table.h"

#include <QJsonValue>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace uprovia::cli {
namespace {

QLatin1StringView BarName(ProgressBar bar) {
    return bar == ProgressBar::Program ? QLatin1StringView("program") : QLatin1StringView("verify");
}

// On non-Unix builds stderr is never taken for a terminal, so no bar is drawn there.
bool StderrIsTerminal() {
#ifdef Q_OS_UNIX
    return ::isatty(STDERR_FILENO) != 0;
#else
    return false;
#endif
}

} // namespace

// terminal_ is false whenever json is on, so bar drawing never mixes with JSON lines.
CliView::CliView(int languageIndex, bool json, int blockSize, QString target)
    : language_(languageIndex), json_(json), terminal_(!json && StderrIsTerminal()),
      blockSize_(blockSize), target_(std::move(target)) {
    barClock_.start();
}

JsonLine CliView::event(QLatin1StringView name) const {
    JsonLine line;
    line.add(QLatin1StringView("event"), QString(name));
    if (!target_.isEmpty()) {
        line.add(QLatin1StringView("target"), target_);
    }
    return line;
}

QString CliView::text(int row) const {
    return TextTable(row, language_);
}

void CliView::showStatus(int row, const QString& suffix) {
    // lastRow_ records the row in both modes, before either branch returns.
    lastRow_ = row;
    if (json_) {
        event(QLatin1StringView("status"))
            .add(QLatin1StringView("row"), row)
            .add(QLatin1StringView("text"), text(row))
            .add(QLatin1StringView("suffix"), suffix)
            .print();
        return;
    }
    // Closes any bar line first so the status text starts on a fresh line instead of after the
    // bar.
    finishBar();
    PrintError(text(row) + suffix);
}

void CliView::setBusy(bool on) {
    if (json_) {
        event(QLatin1StringView("busy")).add(QLatin1StringView("on"), on).print();
    }
}

void CliView::setIndicator(Indicator colour) {
    if (json_) {
        event(QLatin1StringView("indicator"))
            .add(QLatin1StringView("colour"),
                 colour == Indicator::Red ? QStringLiteral("red") : QStringLiteral("yellow"))
            .print();
    }
}

// A bar's maximum is set just before its first block, so the bar starts over at 0 and is shown
// at once: when that first block fails, the operator still sees how many blocks there were.
void CliView::setProgressMaximum(ProgressBar bar, int maximum) {
    maximum_[static_cast<int>(bar)] = maximum;
    barClock_.restart();
    showProgress(bar, 0);
}

void CliView::setProgress(ProgressBar bar, int position) {
    showProgress(bar, position);
}

void CliView::showProgress(ProgressBar bar, int position) {
    if (json_) {
        event(QLatin1StringView("progress"))
            .add(QLatin1StringView("bar"), QString(BarName(bar)))
            .add(QLatin1StringView("position"), position)
            .add(QLatin1StringView("maximum"), maximum_[static_cast<int>(bar)])
            .print();
        return;
    }
    if (terminal_) {
        drawBar(bar, position);
    }
}

void CliView::drawBar(ProgressBar bar, int position) {
    const int maximum = maximum_[static_cast<int>(bar)];
    // A bar whose maximum is still 0 draws nothing, which also keeps the divisions below from
    // dividing by zero.
    if (maximum <= 0) {
        return;
    }
    constexpr int kWidth = 30;
    // Integer division: with maximum 200 and position 50, filled is 30*50/200 = 7, giving 7 '#'
    // and 23 '.'.
    const int filled = kWidth * position / maximum;
    const double seconds = static_cast<double>(barClock_.elapsed()) / 1000.0;
    // Bytes per second, taking every block as blockSize_ bytes: 50 blocks of 256 bytes after 2 s
    // gives 6400 B/s.
    const double rate = seconds > 0 ? position * blockSize_ / seconds : 0.0;
    // Extrapolates the average so far: 2 s for 50 of 200 blocks leaves 2*150/50 = 6 s.
    const double left = position > 0 ? seconds * (maximum - position) / position : 0.0;
    // '\r' returns to the start of the line so each draw overwrites the last; the trailing space
    // pads over a leftover character.
    std::fprintf(stderr, "\r%-7s [%s%s] %d/%d blocks  %.0f B/s  %.0f s left ",
                 bar == ProgressBar::Program ? "program" : "verify",
                 QByteArray(filled, '#').constData(), QByteArray(kWidth - filled, '.').constData(),
                 position, maximum, rate, left);
    std::fflush(stderr);
    // Tells finishBar that a newline is owed before other text.
    barDrawn_ = true;
}

void CliView::finishBar() {
    if (barDrawn_) {
        std::fputc('\n', stderr);
        barDrawn_ = false;
    }
}

void CliView::setCounter(Counter counter, int value) {
    // Indexed by the Counter value, so these names must stay in Counter's order.
    static const char* const names[] = {"erase", "program", "verify"};
    if (json_) {
        event(QLatin1StringView("counter"))
            .add(QLatin1StringView("name"), QString::fromLatin1(names[static_cast<int>(counter)]))
            .add(QLatin1StringView("value"), value)
            .print();
    } else if (value > 0) {
        finishBar();
        PrintError(QStringLiteral("%1 retries: %2")
                       .arg(QLatin1StringView(names[static_cast<int>(counter)]))
                       .arg(value));
    }
}

// The model text is whatever bytes the device sent; JsonLine and EscapeControls keep any control
// sequence among them away from the operator's terminal.
void CliView::showDevice(const QByteArray& deviceText) {
    if (json_) {
        event(QLatin1StringView("device"))
            .add(QLatin1StringView("text"), QString::fromLatin1(deviceText))
            .print();
    } else {
        PrintError(QStringLiteral("Device: ") + EscapeControls(QString::fromLatin1(deviceText)));
    }
}

// Tones are reported, not played: a factory line has no one listening at the station.
void CliView::playTone(int hz, int ms) {
    if (json_) {
        event(QLatin1StringView("tone"))
            .add(QLatin1StringView("hz"), hz)
            .add(QLatin1StringView("ms"), ms)
            .print();
    }
}

void CliView::setUpgradeEnabled(bool) {}

} // namespace uprovia::cli
