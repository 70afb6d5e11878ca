#include "cli_fleet.h"

#include "cli_detail.h"
#include "cli_failed_targets.h"
#include "cli_live_board.h"
#include "cli_report.h"
#include "cli_view.h"
#include "device_run/device_record.h"
#include "device_run/device_state.h"
#include "fleet/fleet_runner.h"
#include "fleet/run_counts.h"
#include "fleet/run_end.h"
#include "fleet/run_plan.h"
#include "interrupt_signals.h"
#include "link/link_text.h"
#include "report/posted_view.h"
#include "report/record_writer.h"
#include "report/step_ends.h"
#include "station/step_stop.h"
#include "station/text_table.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <atomic>
#include <deque>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace uprovia::cli {
namespace {

bool StderrIsTerminal() {
#ifdef Q_OS_UNIX
    return ::isatty(STDERR_FILENO) != 0;
#else
    return false;
#endif
}

// How one target ended, as the result event, the summary and --failed-out say it.
struct DeviceEnd {
    std::optional<int> row; // none: interrupted, or never started
    QString text;
    std::optional<ExitCode> exit;
    QString detail;
    QString step = QStringLiteral("connect");
    std::optional<int> differsAtBlock; // the first block a comparison found different
    DeviceOutcome outcome = DeviceOutcome::NotRun;
};

DeviceEnd EndOf(const DeviceRun& run, int languageIndex) {
    DeviceEnd end;
    end.exit = run.exit();
    end.outcome = run.outcome();
    if (!run.ran) {
        end.text = NotStartedText(run);
        end.detail = run.stopRequested ? QString() : run.notRunWhy;
        return end;
    }
    end.step = run.upgrade ? StepName(*run.upgrade) : QStringLiteral("connect");
    end.differsAtBlock = run.upgrade ? run.upgrade->firstDifferingBlock : std::nullopt;
    end.row = run.upgrade ? EndRow(run.upgrade->outcome) : EndRow(run.connect);
    end.text = end.row ? TextTable(*end.row, languageIndex) : QStringLiteral("Interrupted");
    end.detail = run.upgrade ? run.upgrade->detail : run.connect.detail;
    return end;
}

// Seconds from the connect's start to the last step's end; none for a target not started.
std::optional<double> Seconds(const DeviceRun& run) {
    if (!run.ran) {
        return std::nullopt;
    }
    const QDateTime end = run.upgrade ? run.upgrade->times.endedUtc : run.connect.times.endedUtc;
    return static_cast<double>(run.connect.times.startedUtc.msecsTo(end)) / 1000.0;
}

QString Model(const DeviceRun& run) {
    return QString::fromLatin1(run.connect.deviceText).trimmed();
}

// Whole seconds, rounded up: an estimate that says 0 while a device still works would mislead.
qint64 SecondsUp(std::int64_t ms) {
    return (ms + 999) / 1000;
}

QString FinishingNotice(const FinishingSteps& finishing) {
    const QString about = !finishing.estimateMs
                              ? QStringLiteral("how long is not known yet")
                              : QStringLiteral("about %1 s").arg(SecondsUp(*finishing.estimateMs));
    return QStringLiteral("interrupted: starting no further device; devices whose erasing has not "
                          "begun are stopped and sent back to their firmware; %1 device(s) whose "
                          "erasing began are finishing (%2). Interrupt again to stop those too "
                          "(they stay erased)")
        .arg(finishing.count)
        .arg(about);
}

QJsonValue OrNull(const std::optional<int>& value) {
    return value ? QJsonValue(*value) : QJsonValue();
}

// The step's view in the text mode: the device's status and progress on its bus's live line.
class BusLineView final : public StepView {
public:
    BusLineView(LiveBoard& board, std::size_t line, QString prefix, int languageIndex)
        : board_(board), line_(line), prefix_(std::move(prefix)), language_(languageIndex) {}

    void showStatus(int row, const QString& suffix) override {
        if (!board_.shown()) {
            return;
        }
        status_ = TextTable(row, language_) + suffix;
        board_.set(line_, prefix_ + status_, true);
    }
    void setProgressMaximum(ProgressBar bar, int maximum) override {
        maximum_[static_cast<int>(bar)] = maximum;
        setProgress(bar, 0);
    }
    void setProgress(ProgressBar bar, int position) override {
        if (!board_.shown()) {
            return; // no board: every block of every device would make a text for nothing
        }
        board_.set(line_,
                   prefix_ + status_ +
                       QStringLiteral(" %1/%2").arg(position).arg(maximum_[static_cast<int>(bar)]),
                   false);
    }
    void setBusy(bool) override {}
    void setIndicator(Indicator) override {}
    void setCounter(Counter, int) override {}
    void showDevice(const QByteArray&) override {}
    void playTone(int, int) override {}
    void setUpgradeEnabled(bool) override {}

private:
    LiveBoard& board_;
    std::size_t line_;
    QString prefix_;
    int language_;
    QString status_;
    int maximum_[2] = {0, 0};
};

class CliFleetObserver final : public FleetObserver {
public:
    CliFleetObserver(const StepSetup& setup, const std::vector<FleetBus>& buses)
        : setup_(setup), board_(buses.size(), !setup.json && StderrIsTerminal()),
          source_(setup.recordSource()) {
        views_.resize(setup.targets().size());
        finalLost_ = std::vector<std::atomic<bool>>(setup.targets().size());
        progressLost_ = std::vector<std::atomic<bool>>(setup.targets().size());
        lineOf_.resize(setup.targets().size());
        board_.setDevices(static_cast<int>(setup.targets().size()));
        for (std::size_t bus = 0; bus < buses.size(); ++bus) {
            for (const std::size_t index : buses[bus].targets) {
                lineOf_[index] = bus;
                const FleetTarget& target = setup.targets()[index];
                if (setup.json) {
                    views_[index] =
                        std::make_unique<CliView>(setup.languageIndex, true,
                                                  setup.checkedImage.BlockSize, TargetName(target));
                } else {
                    views_[index] = std::make_unique<BusLineView>(
                        board_, bus,
                        QStringLiteral("%1 ID %2: ").arg(LinkName(target)).arg(target.deviceId),
                        setup.languageIndex);
                }
            }
        }
        viewsWrite_ = setup.json || board_.shown();
        for (const auto& view : views_) {
            postedViews_.emplace_back(*view, writer_);
        }
    }

    StepView& deviceStarting(std::size_t target) override {
        writer_.post([this] { board_.deviceStarted(); });
        // A view that shows nothing (no board, no events) costs nothing to call where it is.
        return viewsWrite_ ? static_cast<StepView&>(postedViews_[target]) : *views_[target];
    }

    // The record is made here, while the connect's image is still there; writing it (with the
    // report's fdatasync) and saying the end are the writer's, so a slow disk or terminal never
    // holds up the threads and fibers that carry the lines.
    void deviceEnded(std::size_t index, const DeviceRun& run) override {
        QByteArray record;
        if (setup_.report) { // a device not started is recorded too, with the reason
            const FleetTarget& target = setup_.targets()[index];
            record = DeviceRecordLine(source_, setup_.file, DeviceInputs(setup_.inputs, target),
                                      run, target.name);
        }
        writer_.post([this, index, record, end = EndOf(run, setup_.languageIndex), ran = run.ran,
                      upgraded = run.succeeded()] { writeEnd(index, record, end, ran, upgraded); });
    }

    // Written here and now, on the line's thread: the erase waits for it.
    void deviceErasing(std::size_t index, const DeviceRun& soFar) override {
        if (!setup_.report) {
            return;
        }
        const FleetTarget& target = setup_.targets()[index];
        QString problem;
        if (!setup_.report->append(InProgressRecordLine(source_, setup_.file,
                                                        DeviceInputs(setup_.inputs, target), soFar,
                                                        target.name),
                                   &problem)) {
            progressLost_[index] = true;
            writer_.post([this, index, problem] {
                const FleetTarget& lost = setup_.targets()[index];
                if (setup_.json) {
                    SayReportFailed(setup_.report->path(), problem, true, TargetName(lost));
                } else {
                    board_.printAbove(QStringLiteral("%1 ID %2: cannot write the record to the "
                                                     "report file \"%3\": %4")
                                          .arg(LinkName(lost))
                                          .arg(lost.deviceId)
                                          .arg(setup_.report->path(), problem));
                }
            });
        }
    }

    void busStopped(const FleetBus&, std::size_t after, const QString& why) override {
        writer_.post([this, after, why] { writeBusStopped(after, why); });
    }

    // A line on stderr from another thread (the interrupt notice): above the board, under its
    // lock, so it never lands in the middle of a redraw.
    void notice(const QString& text) { board_.printAbove(QStringLiteral("uprovia-cli: ") + text); }

    // What a finishing stop leaves running, said before any device's end that follows it.
    void sayStopping(const FinishingSteps& finishing) {
        writer_.post([this, finishing] {
            if (setup_.json) {
                JsonLine()
                    .add(QLatin1StringView("event"), QStringLiteral("stopping"))
                    .add(QLatin1StringView("stop"), QStringLiteral("finishing"))
                    .add(QLatin1StringView("finishing"), finishing.count)
                    .add(QLatin1StringView("estimate_seconds"),
                         finishing.estimateMs ? QJsonValue(SecondsUp(*finishing.estimateMs))
                                              : QJsonValue())
                    .print();
            }
            notice(FinishingNotice(finishing));
        });
    }
    // How many devices a stop now leaves erased, said before any device's end that follows it.
    void sayStoppingNow(int erasedLeft) {
        writer_.post([this, erasedLeft] {
            if (setup_.json) {
                JsonLine()
                    .add(QLatin1StringView("event"), QStringLiteral("stopping"))
                    .add(QLatin1StringView("stop"), QStringLiteral("now"))
                    .add(QLatin1StringView("erased_left"), erasedLeft)
                    .print();
            }
            notice(QStringLiteral("interrupted again: stopping now; %1 device(s) whose erasing "
                                  "began stay in their loaders, erased: they need another "
                                  "upgrade. A third interrupt quits at once")
                       .arg(erasedLeft));
        });
    }

    // Once the run has ended: waits for every write handed over.
    void finish() {
        writer_.finish();
        board_.clear();
    }
    // How many devices' records could not be written to the report.
    // A device counts once, whichever of its records were lost.
    int recordsLost() const {
        int devices = 0;
        for (std::size_t target = 0; target < finalLost_.size(); ++target) {
            devices += finalLost_[target] || progressLost_[target] ? 1 : 0;
        }
        return devices + otherLost_;
    }
    // Says on `end` whose records were lost; after finish().
    void tellRecordsLost(RunEnd& end) const {
        for (std::size_t target = 0; target < finalLost_.size(); ++target) {
            if (finalLost_[target]) {
                end.recordLost(target); // the device's last word is missing
            } else if (progressLost_[target]) {
                end.otherRecordLost();
            }
        }
        if (otherLost_ > 0) {
            end.otherRecordLost();
        }
    }

private:
    void writeEnd(std::size_t index, const QByteArray& record, DeviceEnd end, bool ran,
                  bool upgraded) {
        const FleetTarget& target = setup_.targets()[index];
        if (!record.isEmpty()) {
            QString problem;
            if (!setup_.report->append(record, &problem)) {
                finalLost_[index] = true;
                end.outcome = OutcomeWithRecord(end.outcome, false);
                if (setup_.json) {
                    SayReportFailed(setup_.report->path(), problem, true, TargetName(target));
                } else {
                    board_.printAbove(
                        QStringLiteral("%1 ID %2: cannot write the record to the report file "
                                       "\"%3\": %4")
                            .arg(LinkName(target))
                            .arg(target.deviceId)
                            .arg(setup_.report->path(), problem));
                }
            }
        }
        if (setup_.json) {
            JsonLine line;
            line.add(QLatin1StringView("event"), QStringLiteral("result"))
                .add(QLatin1StringView("target"), TargetName(target))
                .add(QLatin1StringView("step"), end.step)
                .add(QLatin1StringView("row"), OrNull(end.row))
                .add(QLatin1StringView("text"), end.text)
                .add(QLatin1StringView("exit"),
                     OrNull(end.exit ? std::optional(static_cast<int>(*end.exit)) : std::nullopt));
            if (end.differsAtBlock) {
                line.add(QLatin1StringView("differs_at_block"), *end.differsAtBlock);
            }
            AddDetail(line, end.detail);
            line.add(QLatin1StringView("outcome"), QString::fromLatin1(OutcomeKey(end.outcome)));
            AddName(line, target.name);
            line.print();
            return;
        }
        QString text = QStringLiteral("%1 ID %2%3: %4")
                           .arg(LinkName(target))
                           .arg(target.deviceId)
                           .arg(target.name.isEmpty()
                                    ? QString()
                                    : QStringLiteral(" (%1)").arg(EscapeControls(target.name)))
                           .arg(end.text);
        if (!end.detail.isEmpty()) {
            text += QStringLiteral(" (%1)").arg(EscapeControls(end.detail));
        }
        board_.deviceEnded(lineOf_[index], ran, upgraded, text);
    }

    // A write that threw (memory, say): what it was is not known, so the records are not kept
    // whole as far as the exit code tells.
    void sayWriteLost(const QString& why) {
        ++otherLost_;
        notice(QStringLiteral("a record or message was lost: %1").arg(why));
    }

    void writeBusStopped(std::size_t after, const QString& why) {
        const FleetTarget& target = setup_.targets()[after];
        if (setup_.json) {
            JsonLine()
                .add(QLatin1StringView("event"), QStringLiteral("bus_stopped"))
                .add(QLatin1StringView("target"), TargetName(target))
                .add(QLatin1StringView("text"), why)
                .print();
            return;
        }
        board_.printAbove(QStringLiteral("%1: %2").arg(LinkName(target), why));
    }

    const StepSetup& setup_;
    LiveBoard board_;
    RecordSource source_;
    std::vector<std::unique_ptr<StepView>> views_; // used on the writer's thread only
    std::vector<std::size_t> lineOf_;              // the board's line of each target's bus
    // Records that could not be written: each target's final one (on the writer's thread), the
    // one before its first erase (on its line's thread), and writes that threw.
    std::vector<std::atomic<bool>> finalLost_;
    std::vector<std::atomic<bool>> progressLost_;
    std::atomic<int> otherLost_{0};
    RecordWriter writer_{[this](const QString& why) { sayWriteLost(why); }};
    std::deque<PostedView> postedViews_; // what the steps see: views_, through the writer
    bool viewsWrite_ = false;
};

QString Cell(const QString& text, int width) {
    return text.leftJustified(width);
}

// The devices not upgraded, in the order given, then one line with the number upgraded: a run
// over a thousand devices ends with what needs a look, not a thousand rows.
void PrintSummaryTable(const StepSetup& setup, const std::vector<DeviceRun>& runs,
                       const RunEnd& runEnd) {
    struct Row {
        QString target, id, model, result, retries, seconds;
    };
    QList<Row> rows{{QStringLiteral("target"), QStringLiteral("ID"), QStringLiteral("model"),
                     QStringLiteral("result"), QStringLiteral("E/P/V"), QStringLiteral("seconds")}};
    int upgraded = 0;
    int identical = 0;
    for (std::size_t index = 0; index < runs.size(); ++index) {
        const DeviceRun& run = runs[index];
        if (run.upgraded()) {
            ++upgraded;
            continue;
        }
        if (run.identical()) {
            ++identical;
            continue; // holds the file already: nothing to look at
        }
        if (run.skipped) {
            continue; // done by an earlier run: nothing to look at
        }
        const DeviceEnd end = EndOf(run, setup.languageIndex);
        const std::optional<double> seconds = Seconds(run);
        rows.append({LinkName(setup.targets()[index]),
                     QString::number(setup.targets()[index].deviceId), EscapeControls(Model(run)),
                     end.text,
                     run.upgrade ? QStringLiteral("%1/%2/%3")
                                       .arg(run.upgrade->eraseRetries)
                                       .arg(run.upgrade->programRetries)
                                       .arg(run.upgrade->verifyRetries)
                                 : QStringLiteral("-"),
                     seconds ? QString::number(*seconds, 'f', 1) : QStringLiteral("-")});
    }
    int widths[5] = {0, 0, 0, 0, 0};
    for (const Row& row : rows) {
        const QString cells[5] = {row.target, row.id, row.model, row.result, row.retries};
        for (int column = 0; column < 5; ++column) {
            widths[column] = std::max(widths[column], static_cast<int>(cells[column].size()));
        }
    }
    if (rows.size() == 1) {
        rows.clear(); // nothing to look at: the heading alone would say nothing
    }
    for (const Row& row : rows) {
        PrintLine(Cell(row.target, widths[0]) + QStringLiteral("  ") +
                  row.id.rightJustified(widths[1]) + QStringLiteral("  ") +
                  Cell(row.model, widths[2]) + QStringLiteral("  ") + Cell(row.result, widths[3]) +
                  QStringLiteral("  ") + Cell(row.retries, widths[4]) + QStringLiteral("  ") +
                  row.seconds);
    }
    const int skipped = runEnd.counts.skipped - identical;
    if (setup.steps == DeviceSteps::ConnectAndVerify) {
        PrintLine(QStringLiteral("%1 of %2 identical").arg(identical).arg(runs.size()));
    } else {
        PrintLine(QStringLiteral("%1 of %2 upgraded").arg(upgraded).arg(runs.size()) +
                  (identical > 0 ? QStringLiteral(", %1 already holding the file").arg(identical)
                                 : QString()) +
                  (skipped > 0 ? QStringLiteral(", %1 already upgraded before").arg(skipped)
                               : QString()));
    }
    if (!runEnd.ok) {
        const char* stoppedBy = StoppedByKey(runEnd.stoppedBy);
        PrintError(QStringLiteral("uprovia-cli: the run failed") +
                   (stoppedBy != nullptr ? QStringLiteral(" (devices kept from starting: %1)")
                                               .arg(QLatin1StringView(stoppedBy))
                                         : QString()));
    }
}

void PrintSummaryEvent(const StepSetup& setup, const std::vector<DeviceRun>& runs,
                       const RunEnd& runEnd, int recordsLost) {
    QJsonArray devices;
    for (std::size_t index = 0; index < runs.size(); ++index) {
        const DeviceRun& run = runs[index];
        const DeviceEnd end = EndOf(run, setup.languageIndex);
        const std::optional<double> seconds = Seconds(run);
        QJsonObject device{
            {QStringLiteral("target"), TargetName(setup.targets()[index])},
            {QStringLiteral("id"), setup.targets()[index].deviceId},
            {QStringLiteral("model"), run.ran ? QJsonValue(Model(run)) : QJsonValue()},
            {QStringLiteral("row"), OrNull(end.row)},
            {QStringLiteral("text"), end.text},
            {QStringLiteral("exit"),
             end.exit ? QJsonValue(static_cast<int>(*end.exit)) : QJsonValue()},
            {QStringLiteral("detail"), end.detail.isEmpty() ? QJsonValue() : end.detail},
            {QStringLiteral("differs_at_block"), OrNull(end.differsAtBlock)},
            {QStringLiteral("seconds"), seconds ? QJsonValue(*seconds) : QJsonValue()},
            {QStringLiteral("device_state"),
             QString::fromLatin1(DeviceStateKey(DeviceStateOf(run)))},
            {QStringLiteral("outcome"), QString::fromLatin1(OutcomeKey(runEnd.outcomes[index]))}};
        if (const QString& name = setup.targets()[index].name; !name.isEmpty()) {
            device.insert(QStringLiteral("name"), name);
        }
        if (run.upgrade) {
            device.insert(QStringLiteral("retries"),
                          QJsonObject{{QStringLiteral("erase"), run.upgrade->eraseRetries},
                                      {QStringLiteral("program"), run.upgrade->programRetries},
                                      {QStringLiteral("verify"), run.upgrade->verifyRetries}});
        }
        devices.append(device);
    }
    const RunCounts& counts = runEnd.counts;
    const char* stoppedBy = StoppedByKey(runEnd.stoppedBy);
    JsonLine()
        .add(QLatin1StringView("event"), QStringLiteral("summary"))
        .add(QLatin1StringView("devices"), devices)
        .add(QLatin1StringView("upgraded"), counts.upgraded)
        .add(QLatin1StringView("failed"), counts.failed)
        .add(QLatin1StringView("not_run"), counts.notRun)
        .add(QLatin1StringView("skipped"), counts.skipped)
        .add(QLatin1StringView("released"), counts.released)
        .add(QLatin1StringView("records_lost"), recordsLost)
        .add(QLatin1StringView("run_id"), setup.plan->runId())
        .add(QLatin1StringView("label"),
             setup.plan->label().isEmpty() ? QJsonValue() : QJsonValue(setup.plan->label()))
        .add(QLatin1StringView("exit"), static_cast<int>(runEnd.exit))
        .add(QLatin1StringView("verdict"), QString::fromLatin1(runEnd.verdictKey()))
        .add(QLatin1StringView("stopped_by"),
             stoppedBy != nullptr ? QJsonValue(QLatin1StringView(stoppedBy)) : QJsonValue())
        .print();
}

// A threshold that cannot act is said before any device starts; the run goes on as asked.
void SayBrakeWarning(const StepSetup& setup) {
    const std::optional<BrakeWarning>& warning = setup.plan->brakeWarning();
    if (!warning) {
        return;
    }
    PrintError(QStringLiteral("warning: ") + DescribeBrakeWarning(*warning));
    if (setup.json) {
        JsonLine()
            .add(QLatin1StringView("event"), QStringLiteral("brake_warning"))
            .add(QLatin1StringView("lines_at_once"), static_cast<qint64>(warning->linesAtOnce))
            .add(QLatin1StringView("failures_allowed"), warning->failuresAllowed)
            .add(QLatin1StringView("proposed_jobs"), static_cast<qint64>(warning->proposedJobs))
            .add(QLatin1StringView("text"), DescribeBrakeWarning(*warning))
            .print();
    }
}

} // namespace

ExitCode RunFleetSteps(const StepSetup& setup, TraceFile* trace) {
    SayBrakeWarning(setup);
    CliFleetObserver observer(setup, setup.plan->buses());

    StepStop stop;
    FleetEnd fleetEnd;
    // In either branch signals stay caught until the last record is written: a first one must
    // not end the program with records still on their way to the report.
    if (setup.targets().size() == 1) { // the operator asked for exactly that device: stop it
        const InterruptSignals interrupts(
            stop, [&observer](const QString& text) { observer.notice(text); });
        fleetEnd = RunFleet(*setup.plan, trace, observer, stop);
        observer.finish();
    } else {
        // The first signal lets the devices whose erasing began finish; the second stops them.
        const InterruptSignals interrupts([&observer, &stop](int nth) {
            if (nth == 0) {
                stop.request();
                observer.notice(
                    QStringLiteral("standard output closed: stopping at the next pause"));
            } else if (nth == 1) {
                stop.requestFinishing(
                    [&observer](const FinishingSteps& steps) { observer.sayStopping(steps); });
            } else if (nth == 2) {
                stop.request([&observer](int erasedLeft) { observer.sayStoppingNow(erasedLeft); });
            }
        });
        fleetEnd = RunFleet(*setup.plan, trace, observer, stop);
        observer.finish();
    }
    const std::vector<DeviceRun>& runs = fleetEnd.runs;
    RunEnd& runEnd = fleetEnd.end;
    observer.tellRecordsLost(runEnd);

    if (!setup.failedOutPath.isEmpty()) {
        // Devices whose old firmware is gone first: they are out of service until upgraded.
        std::vector<FailedTarget> erased;
        std::vector<FailedTarget> failed;
        for (std::size_t index = 0; index < runs.size(); ++index) {
            if (!runs[index].succeeded() && !runs[index].skipped) {
                const DeviceEnd end = EndOf(runs[index], setup.languageIndex);
                const bool wasErased = DeviceStateOf(runs[index]) == DeviceState::InLoaderErased;
                (wasErased ? erased : failed)
                    .push_back({setup.targets()[index],
                                end.detail.isEmpty()
                                    ? end.text
                                    : end.text + QStringLiteral(" ") + end.detail});
            }
        }
        failed.insert(failed.begin(), erased.begin(), erased.end());
        if (!WriteFailedTargets(setup.failedOutPath, failed)) {
            runEnd.otherRecordLost();
        }
    }
    if (setup.json) {
        PrintSummaryEvent(setup, runs, runEnd, observer.recordsLost());
    } else {
        PrintSummaryTable(setup, runs, runEnd);
    }
    return runEnd.exit;
}

} // namespace uprovia::cli
