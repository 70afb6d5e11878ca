#pragma once

// A step's view whose every call is handed to a RecordWriter, for a view that writes to a
// terminal or stdout: the step goes on at once, the writer shows it in the order it was said.
// The inner view is then used on the writer's thread only.
#include "report/record_writer.h"
#include "station/step_view.h"

namespace uprovia {

class PostedView final : public StepView {
public:
    PostedView(StepView& inner, RecordWriter& writer) : inner_(inner), writer_(writer) {}

    void showStatus(int row, const QString& suffix) override {
        writer_.post([this, row, suffix] { inner_.showStatus(row, suffix); });
    }
    void setBusy(bool on) override {
        writer_.post([this, on] { inner_.setBusy(on); });
    }
    void setIndicator(Indicator colour) override {
        writer_.post([this, colour] { inner_.setIndicator(colour); });
    }
    void setProgressMaximum(ProgressBar bar, int maximum) override {
        writer_.post([this, bar, maximum] { inner_.setProgressMaximum(bar, maximum); });
    }
    void setProgress(ProgressBar bar, int position) override {
        writer_.post([this, bar, position] { inner_.setProgress(bar, position); });
    }
    void setCounter(Counter counter, int value) override {
        writer_.post([this, counter, value] { inner_.setCounter(counter, value); });
    }
    void showDevice(const QByteArray& text) override {
        writer_.post([this, text] { inner_.showDevice(text); });
    }
    // Said, not sounded here: a view that sounds its tones must not be posted.
    void playTone(int hz, int ms) override {
        writer_.post([this, hz, ms] { inner_.playTone(hz, ms); });
    }
    void setUpgradeEnabled(bool enabled) override {
        writer_.post([this, enabled] { inner_.setUpgradeEnabled(enabled); });
    }

private:
    StepView& inner_;
    RecordWriter& writer_;
};

} // namespace uprovia
