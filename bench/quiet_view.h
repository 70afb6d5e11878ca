#pragma once

// A view that shows nothing: a benchmark times the steps, not their printing.
#include "station/step_view.h"

namespace uprovia::bench {

class QuietView final : public StepView {
public:
    void showStatus(int, const QString&) override {}
    void setBusy(bool) override {}
    void setIndicator(Indicator) override {}
    void setProgressMaximum(ProgressBar, int) override {}
    void setProgress(ProgressBar, int) override {}
    void setCounter(Counter, int) override {}
    void showDevice(const QByteArray&) override {}
    void playTone(int, int) override {}
    void setUpgradeEnabled(bool) override {}
};

} // namespace uprovia::bench
