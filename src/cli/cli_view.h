#pragma once

#include "report/json_line.h"
#include "station/step_view.h"

#include <QElapsedTimer>
#include <QString>

namespace uprovia::cli {

// Prints what a step shows: JSON Lines on stdout with --json; otherwise status lines on
// stderr, with a progress bar (blocks, bytes per second, time left) when stderr is a terminal.
// Setting a bar's maximum shows that bar at position 0 with the new maximum. With a target
// name (several devices in one run) every JSON event carries it as "target".
class CliView final : public StepView {
public:
    CliView(int languageIndex, bool json, int blockSize, QString target = {});

    void showStatus(int row, const QString& suffix) override;
    void setBusy(bool on) override;
    void setIndicator(Indicator colour) override;
    void setProgressMaximum(ProgressBar bar, int maximum) override;
    void setProgress(ProgressBar bar, int position) override;
    void setCounter(Counter counter, int value) override;
    void showDevice(const QByteArray& text) override;
    void playTone(int hz, int ms) override;
    void setUpgradeEnabled(bool enabled) override;

    int lastRow() const { return lastRow_; }
    QString text(int row) const;
    // Ends a progress bar line on the terminal, if one is drawn.
    void finishBar();

private:
    // A JSON event of this name, tagged with the target when there is one.
    JsonLine event(QLatin1StringView name) const;
    void showProgress(ProgressBar bar, int position);
    void drawBar(ProgressBar bar, int position);

    int language_;
    bool json_;
    bool terminal_;
    int blockSize_;
    QString target_;
    int lastRow_ = -1;
    int maximum_[2] = {0, 0};
    bool barDrawn_ = false;
    QElapsedTimer barClock_;
};

} // namespace uprovia::cli
