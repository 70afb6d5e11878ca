#pragma once

// A dry run for a window: the lines of a plan looked at (CheckLines) on a worker thread of its
// own, so the window stays live for the few seconds an address that does not answer takes; the
// result comes back to the window's thread as one queued call.
#include "fleet/line_check.h"
#include "fleet/run_plan.h"
#include "station/step_stop.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

class LineCheckRun final : public QObject {
public:
    // `done` gets one check per target of the plan, in target order, on the thread that made
    // this object.
    using Done = std::function<void(const std::vector<uprovia::LineCheck>& checks)>;

    LineCheckRun(uprovia::RunPlan plan, Done done, QObject* parent = nullptr);
    // Stops the checks under way and waits for the worker (each wait ends at the stop).
    ~LineCheckRun() override;
    LineCheckRun(const LineCheckRun&) = delete;
    LineCheckRun& operator=(const LineCheckRun&) = delete;

    void start();
    // The connects under way end at once; lines not looked at yet are not.
    void stop() { stop_.request(); }

private:
    uprovia::RunPlan plan_;
    Done done_;
    uprovia::StepStop stop_;
    std::unique_ptr<QThread> thread_;
};
