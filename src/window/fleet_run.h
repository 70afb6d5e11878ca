#pragma once

#include "fleet/fleet_runner.h"
#include "fleet/run_plan.h"
#include "report/file_facts.h"
#include "report/record_writer.h"
#include "report/run_record.h"
#include "station/step_stop.h"
#include "station/step_view.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace uprovia {
class ReportFile;
class TraceFile;
} // namespace uprovia

// One run of several devices for a window: RunFleet on a worker thread of its own, every
// device's record handed to a writer thread of the run's own (the report's fdatasync never holds
// up a line), and what each device's steps show handed to the window's thread as queued calls,
// in order. The run says it has finished once every record is written. Tones are left to the
// window: a run of many devices sounds once, at its end.
class FleetRun final : public QObject {
public:
    // Called on the thread that made the run.
    struct Events {
        std::function<void(std::size_t target)> started;
        std::function<void(std::size_t target, int row)> status;
        std::function<void(std::size_t target, uprovia::ProgressBar bar, int maximum)> maximum;
        std::function<void(std::size_t target, uprovia::ProgressBar bar, int position)> position;
        std::function<void(std::size_t target, uprovia::Counter counter, int value)> counter;
        std::function<void(std::size_t target, const QByteArray& model)> device;
        // The device's end; its connect's image is dropped.
        std::function<void(std::size_t target, const uprovia::DeviceRun& run)> ended;
        std::function<void(std::size_t after, const QString& why)> lineStopped;
        // A device's record could not be appended to the report, for the reason given. Its end
        // has been said by then.
        std::function<void(const QString& problem)> recordLost;
        // The run is over and every record written; one run per target, in target order, and
        // the run's end (its verdict, with the records that were lost).
        std::function<void(const std::vector<uprovia::DeviceRun>& runs, const uprovia::RunEnd& end)>
            finished;
    };

    // report: where each device's record goes (nullptr: nowhere); source and file: what every
    // record says of the program and the file.
    // trace: every line's wire (nullptr: none).
    FleetRun(uprovia::RunPlan plan, uprovia::TraceFile* trace, uprovia::ReportFile* report,
             uprovia::RecordSource source, uprovia::FileFacts file, Events events,
             QObject* parent = nullptr);
    // Stops the run (as stop() does) and waits for its thread.
    ~FleetRun() override;

    void start();
    // Each running step ends at its next pause, leaving its device in its loader; no further
    // device starts. The run still ends through `finished`.
    void stop() { stop_.request(); }
    bool stopRequested() const { return stop_.requested(); }

private:
    class Observer;

    // Runs `call` on this object's thread, after every call posted before it.
    void post(std::function<void()> call);

    uprovia::RunPlan plan_;
    uprovia::TraceFile* trace_;
    uprovia::ReportFile* report_;
    uprovia::RecordSource source_;
    uprovia::FileFacts file_;
    Events events_;
    uprovia::StepStop stop_;
    std::unique_ptr<Observer> observer_;
    // The targets whose records the writer could not append, and whether a write it was handed
    // failed; read once the writer has finished.
    std::vector<bool> recordLost_;
    std::atomic<bool> otherRecordLost_{false};
    // Appends the records, in the order the devices ended; finished before `finished` is said.
    // It says a record it could not write itself, so it goes after the events it uses.
    uprovia::RecordWriter writer_;
    std::unique_ptr<QThread> thread_;
};
