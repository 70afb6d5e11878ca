/*
 * Runs connect and upgrade steps as queued calls on a parentless worker object that lives on the
 * runner's own thread. start wraps each step so its clock, switching link, line lock and optional
 * trace are built on the worker for that step alone. It then parks the step's outcome under a
 * mutex and queues deliver back to the runner's thread. deliver takes that outcome out exactly
 * once, so the destructor can hand over an outcome whose queued call never ran.
 */
#include "window/step_runner.h"

#include "any_link/switching_link.h"
#include "device_run/device_run.h"
#include "fleet/locked_link.h"
#include "link/clock.h"
#include "trace/maybe_traced_link.h"
#include "window/window_step_view.h"

#include <QMetaObject>

#include <exception>
#include <optional>
#include <utility>

using uprovia::ConnectResult;
using uprovia::FirmwareImage;
using uprovia::StepInputs;
using uprovia::UpgradeResult;

StepRunner::StepRunner(WindowStepView& view, uprovia::SettingsStore& store,
                       uprovia::TraceFile* trace, QObject* parent)
    : QObject(parent), view_(view), store_(store), trace_(trace), worker_(new QObject) {
    thread_.setObjectName(QStringLiteral("step worker"));
    worker_->moveToThread(&thread_);
    // worker_ has no parent, so this connection is what deletes it, on its own thread, once the
    // event loop has stopped.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

StepRunner::~StepRunner() {
    // The link must be closed by its own step: the step ends at its next pause and closes it.
    stop_.request();
    // A step waiting in playTone needs this thread to play the tone, but this thread is about to
    // block in wait; abandoning the tones releases the step instead.
    view_.abandonTones();
    thread_.quit();
    thread_.wait();
    // A queued deliver that was never run is lost with this object, so the outcome is handed over
    // here; if deliver already ran, the slot is empty and nothing runs twice.
    deliver();
}

void StepRunner::deliver() {
    std::function<void()> end;
    {
        const std::lock_guard lock(undeliveredMutex_);
        // Emptying the slot makes a second deliver, queued or from the destructor, call nothing.
        end = std::exchange(undelivered_, nullptr);
    }
    if (end) {
        // Runs outside the lock, so a worker finishing its next step never waits on a long done.
        end();
    }
}

template <typename Result, typename Step>
void StepRunner::start(Step step, std::function<void(Result)> done, ThrewHandler threw) {
    QMetaObject::invokeMethod(
        worker_,
        [this, step = std::move(step), done = std::move(done), threw = std::move(threw)]() mutable {
            // An exception must not end the worker (and with it the process): the step's link
            // goes with the stack, and the window hears what happened.
            auto result = std::make_shared<std::optional<Result>>();
            QString failure;
            try {
                uprovia::SystemClock clock;
                uprovia::SwitchingLink link(clock);
                // The line is this station's alone while the step has it open.
                uprovia::LockedLink locked(link, uprovia::DefaultLockFolder());
                uprovia::MaybeTracedLink traced(locked, clock, trace_);
                // The layers are destroyed in reverse order at the end of the try, so the trace,
                // lock and link are gone before done or threw runs.
                result->emplace(step(traced.link(), clock, traced.trace()));
            } catch (const std::exception& error) {
                failure = QString::fromLocal8Bit(error.what());
            } catch (...) {
                failure = QStringLiteral("Unknown exception in a step.");
            }
            {
                const std::lock_guard lock(undeliveredMutex_);
                undelivered_ = [result, failure, done = std::move(done), threw = std::move(threw)] {
                    if (result->has_value()) {
                        done(std::move(**result));
                    } else if (threw) {
                        // Without a threw handler, a thrown step reaches the caller as nothing at
                        // all.
                        threw(failure);
                    }
                };
            }
            QMetaObject::invokeMethod(
                this, [this] { deliver(); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void StepRunner::startConnect(StepInputs inputs, std::function<void(ConnectResult)> done,
                              ThrewHandler threw) {
    start<ConnectResult>(
        [this, inputs = std::move(inputs)](uprovia::Link& link, uprovia::Clock& clock,
                                           uprovia::StepTrace* trace) {
            // stop_ is shared with the destructor, so its request reaches whichever step is
            // running.
            return uprovia::ConnectDevice(
                inputs, {.link = link, .clock = clock, .stop = &stop_, .trace = trace}, view_,
                store_);
        },
        std::move(done), std::move(threw));
}

void StepRunner::startUpgrade(StepInputs inputs, std::shared_ptr<const FirmwareImage> image,
                              std::function<void(UpgradeResult)> done, ThrewHandler threw) {
    start<UpgradeResult>(
        [this, inputs = std::move(inputs), image = std::move(image)](
            uprovia::Link& link, uprovia::Clock& clock, uprovia::StepTrace* trace) {
            return uprovia::UpgradeConnectedDevice(
                inputs, image.get(), {.link = link, .clock = clock, .stop = &stop_, .trace = trace},
                view_);
        },
        std::move(done), std::move(threw));
}
