#pragma once

#include "station/step_view.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>

class QSemaphore;

// The StepView a step calls on its worker thread. Every call is queued to the window's thread,
// in order, where `target` paints it; the step never touches a widget. playTone blocks the
// worker until the window's tone has ended, or until the window gives up its tones.
class WindowStepView final : public uprovia::StepView {
public:
    using ToneStarter = std::function<void(int hz, int ms, std::function<void()> done)>;

    // context: an object living on the window's thread; target's calls and startTone run there.
    WindowStepView(QObject* context, uprovia::StepView& target, ToneStarter startTone);

    void showStatus(int row, const QString& suffix) override;
    void setBusy(bool on) override;
    void setIndicator(uprovia::Indicator colour) override;
    void setProgressMaximum(uprovia::ProgressBar bar, int maximum) override;
    void setProgress(uprovia::ProgressBar bar, int position) override;
    void setCounter(uprovia::Counter counter, int value) override;
    void showDevice(const QByteArray& text) override;
    void playTone(int hz, int ms) override;
    void setUpgradeEnabled(bool enabled) override;

    // Runs on the worker thread at the start of each call but playTone; tests make it throw
    // there. Set it while no step runs.
    void setCallHook(std::function<void()> hook) { callHook_ = std::move(hook); }

    // For a teardown in which the window's thread plays no more tones (it waits for the worker):
    // ends the wait of a tone now asked for, and every later playTone returns at once.
    // Any thread.
    void abandonTones();

private:
    void post(std::function<void()> call);

    QPointer<QObject> context_;
    uprovia::StepView& target_;
    ToneStarter startTone_;
    std::function<void()> callHook_;

    std::mutex toneMutex_;
    bool tonesAbandoned_ = false;           // guarded by toneMutex_
    std::shared_ptr<QSemaphore> toneEnded_; // the tone waited for, if any; guarded too
};
