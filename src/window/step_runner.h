#pragma once

#include "station/step_stop.h"
#include "station/steps.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>

class WindowStepView;

namespace uprovia {
class TraceFile;
}

// Runs the connect and upgrade steps on a worker thread of its own. The link and the clock are
// made inside that thread for each step, so their sockets, ports and timers belong to it; the
// results come back to the caller's thread through the done callbacks.
class StepRunner final : public QObject {
public:
    // Told on the caller's thread, instead of done, when a step ended by throwing: what the
    // exception said. The step's link is closed by then.
    using ThrewHandler = std::function<void(const QString& message)>;

    // view and store are called on the worker thread; each step's link is traced to `trace`
    // when one is given.
    StepRunner(WindowStepView& view, uprovia::SettingsStore& store,
               uprovia::TraceFile* trace = nullptr, QObject* parent = nullptr);
    // Stops a running step at its next pause (it closes its link) and waits for the worker.
    // The caller's thread plays no tone while it waits, so the step's tones are abandoned.
    // A step that ended (interrupted) without its result reaching the caller's thread has its
    // done (or threw) called here, so the caller still records it.
    ~StepRunner() override;

    void startConnect(uprovia::StepInputs inputs, std::function<void(uprovia::ConnectResult)> done,
                      ThrewHandler threw = {});
    void startUpgrade(uprovia::StepInputs inputs,
                      std::shared_ptr<const uprovia::FirmwareImage> image,
                      std::function<void(uprovia::UpgradeResult)> done, ThrewHandler threw = {});

private:
    // Runs step(link, clock) on the worker and hands its result to done on this thread, or the
    // message of what it threw to threw.
    template <typename Result, typename Step>
    void start(Step step, std::function<void(Result)> done, ThrewHandler threw);

    // Hands the end of the last step to its done or threw, once.
    void deliver();

    WindowStepView& view_;
    uprovia::SettingsStore& store_;
    uprovia::TraceFile* trace_;
    uprovia::StepStop stop_; // requested only when the runner goes
    // The end of the last step, from the worker until the caller's thread has taken it.
    std::mutex undeliveredMutex_;
    std::function<void()> undelivered_;
    QThread thread_;
    QObject* worker_; // lives on thread_
};
