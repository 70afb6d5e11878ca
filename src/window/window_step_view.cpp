/*
 * Forwards each StepView call from the worker thread to the window's thread by queuing a closure
 * on context_, where target_ runs it under RunGuarded. playTone also blocks the worker on a
 * semaphore that the tone's done callback releases. abandonTones lets any thread release that wait
 * and refuse every later tone.
 */
#include "window/window_step_view.h"

#include "window/handler_guard.h"

#include <QMetaObject>
#include <QSemaphore>
#include <QWidget>

#include <memory>

using uprovia::Counter;
using uprovia::Indicator;
using uprovia::ProgressBar;

WindowStepView::WindowStepView(QObject* context, uprovia::StepView& target, ToneStarter startTone)
    : context_(context), target_(target), startTone_(std::move(startTone)) {}

void WindowStepView::post(std::function<void()> call) {
    // Runs on the worker before anything is queued, so a hook that throws unwinds the step without
    // posting its call.
    if (callHook_) {
        callHook_();
    }
    // context_ is a QPointer, so once the window's object is destroyed, calls are dropped instead
    // of queued.
    if (context_ != nullptr) {
        QObject* context = context_.data();
        QMetaObject::invokeMethod(
            context,
            [context, call = std::move(call)] {
                // All calls are queued to one object's thread, so target_ receives them in the
                // order the step made them.
                RunGuarded(qobject_cast<QWidget*>(context), call);
            },
            Qt::QueuedConnection);
    }
}

void WindowStepView::showStatus(int row, const QString& suffix) {
    post([this, row, suffix] { target_.showStatus(row, suffix); });
}

void WindowStepView::setBusy(bool on) {
    post([this, on] { target_.setBusy(on); });
}

void WindowStepView::setIndicator(Indicator colour) {
    post([this, colour] { target_.setIndicator(colour); });
}

void WindowStepView::setProgressMaximum(ProgressBar bar, int maximum) {
    post([this, bar, maximum] { target_.setProgressMaximum(bar, maximum); });
}

void WindowStepView::setProgress(ProgressBar bar, int position) {
    post([this, bar, position] { target_.setProgress(bar, position); });
}

void WindowStepView::setCounter(Counter counter, int value) {
    post([this, counter, value] { target_.setCounter(counter, value); });
}

void WindowStepView::showDevice(const QByteArray& text) {
    post([this, text] { target_.showDevice(text); });
}

void WindowStepView::setUpgradeEnabled(bool enabled) {
    post([this, enabled] { target_.setUpgradeEnabled(enabled); });
}

void WindowStepView::playTone(int hz, int ms) {
    // The semaphore outlives this call when the tones are abandoned mid-tone; shared ownership
    // keeps the tone's late release harmless.
    auto ended = std::make_shared<QSemaphore>(0);
    {
        // The check and the record share one lock: abandonTones either finds toneEnded_ set and
        // releases it, or comes first and the tone is skipped.
        const std::lock_guard lock(toneMutex_);
        if (tonesAbandoned_ || context_ == nullptr) {
            return;
        }
        toneEnded_ = ended;
    }
    post([this, hz, ms, ended] { startTone_(hz, ms, [ended] { ended->release(); }); });
    // Blocks the worker until the tone's done or abandonTones releases the semaphore.
    ended->acquire();
    const std::lock_guard lock(toneMutex_);
    toneEnded_.reset();
}

void WindowStepView::abandonTones() {
    const std::lock_guard lock(toneMutex_);
    tonesAbandoned_ = true;
    if (toneEnded_ != nullptr) {
        // If the tone later releases as well, it only raises the count of a semaphore that shared
        // ownership keeps alive.
        toneEnded_->release();
    }
}
