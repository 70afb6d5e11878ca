/*
 * These are test doubles for the station's view and settings store. RecordingView turns each
 * StepView call into one text line, appended to calls in call order. RecordingStore counts saves
 * and keeps the last kind and settings.
 */
#pragma once

#include "station/step_view.h"
#include "station/steps.h"

#include <QStringList>

namespace uprovia::testing {

// Records every view call as one line, so a test can assert the exact sequence.
class RecordingView final : public StepView {
public:
    QStringList calls;

    // The suffix follows the row with no space between them: row 3 with suffix "x" gives "status
    // 3x".
    void showStatus(int row, const QString& suffix) override {
        calls << QStringLiteral("status %1%2").arg(row).arg(suffix);
    }
    void setBusy(bool on) override { calls << QStringLiteral("busy %1").arg(on ? 1 : 0); }
    // Any colour other than Red is recorded as "yellow".
    void setIndicator(Indicator colour) override {
        calls << (colour == Indicator::Red ? QStringLiteral("red") : QStringLiteral("yellow"));
    }
    void setProgressMaximum(ProgressBar bar, int maximum) override {
        calls << QStringLiteral("max %1 %2").arg(Name(bar)).arg(maximum);
    }
    void setProgress(ProgressBar bar, int position) override {
        calls << QStringLiteral("progress %1 %2").arg(Name(bar)).arg(position);
    }
    void setCounter(Counter counter, int value) override {
        // The counter's underlying value picks the name: 0 is erase, 1 is program and 2 is verify.
        static const char* const names[] = {"erase", "program", "verify"};
        calls << QStringLiteral("counter %1 %2")
                     .arg(QLatin1String(names[static_cast<int>(counter)]))
                     .arg(value);
    }
    void showDevice(const QByteArray& text) override {
        calls << QStringLiteral("device [%1]").arg(QString::fromLatin1(text));
    }
    void playTone(int hz, int ms) override {
        calls << QStringLiteral("tone %1 %2").arg(hz).arg(ms);
    }
    void setUpgradeEnabled(bool enabled) override {
        calls << QStringLiteral("upgrade %1").arg(enabled ? 1 : 0);
    }

    // The calls whose text starts with prefix.
    QStringList only(const QString& prefix) const { return calls.filter(prefix); }

private:
    // Any bar other than Program is named "verify".
    static QLatin1String Name(ProgressBar bar) {
        return QLatin1String(bar == ProgressBar::Program ? "program" : "verify");
    }
};

class RecordingStore final : public SettingsStore {
public:
    int saves = 0;
    LinkKind lastKind = LinkKind::Serial;
    LinkSettings last;
    // It always reports success, so a test can check how many saves there were and what the last
    // one held without any file being written.
    bool SaveSettings(LinkKind kind, const LinkSettings& settings) override {
        ++saves;
        lastKind = kind;
        last = settings;
        return true;
    }
};

} // namespace uprovia::testing
