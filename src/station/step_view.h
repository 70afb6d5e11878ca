#pragma once

#include <QByteArray>
#include <QString>

namespace uprovia {

enum class Indicator { Red, Yellow };
enum class ProgressBar { Program, Verify };
enum class Counter { Erase, Program, Verify };

// Everything a step shows. The connect and upgrade steps speak only through this interface:
// the window paints it on its own thread, the command line prints it, tests record it.
// Texts are rows of the text table; the front end picks the language.
class StepView {
public:
    virtual ~StepView() = default;

    // pnMsg: a text-table row, followed by an untranslated suffix such as " ( 7 )".
    virtual void showStatus(int row, const QString& suffix = {}) = 0;
    // The blinking indicator (tmrBusy) on or off.
    virtual void setBusy(bool on) = 0;
    // The indicator's steady colour.
    virtual void setIndicator(Indicator colour) = 0;
    virtual void setProgressMaximum(ProgressBar bar, int maximum) = 0;
    virtual void setProgress(ProgressBar bar, int position) = 0;
    // pnEErr, pnPErr, pnVErr.
    virtual void setCounter(Counter counter, int value) = 0;
    // pnDevice: the model text the device reported.
    virtual void showDevice(const QByteArray& text) = 0;
    // Sounds a tone and returns when it has ended (or after the same time in silence).
    virtual void playTone(int hz, int ms) = 0;
    // Whether step 3 (btnAuto) accepts input.
    virtual void setUpgradeEnabled(bool enabled) = 0;
};

// The two tones of a step's end, and the short tone between programming and verifying.
inline constexpr int kToneOkHz = 1000;
inline constexpr int kToneFailHz = 300;
inline constexpr int kToneMs = 300;
inline constexpr int kToneStepMs = 100;

} // namespace uprovia
