#include "window/fleet_run.h"

#include "device_run/device_record.h"
#include "report/report_file.h"

#include <QMetaObject>

#include <utility>

using uprovia::Counter;
using uprovia::DeviceRun;
using uprovia::ProgressBar;

namespace {

// What one device's steps show, tagged with the device and posted to the window's thread.
class DeviceView final : public uprovia::StepView {
public:
    using Post = std::function<void(std::function<void()>)>;
    DeviceView(std::size_t target, const FleetRun::Events& events, Post post)
        : target_(target), events_(events), post_(std::move(post)) {}

    void showStatus(int row, const QString&) override {
        post_([this, row] { events_.status(target_, row); });
    }
    void setProgressMaximum(ProgressBar bar, int maximum) override {
        post_([this, bar, maximum] { events_.maximum(target_, bar, maximum); });
    }
    void setProgress(ProgressBar bar, int position) override {
        post_([this, bar, position] { events_.position(target_, bar, position); });
    }
    void setCounter(Counter counter, int value) override {
        post_([this, counter, value] { events_.counter(target_, counter, value); });
    }
    void showDevice(const QByteArray& text) override {
        post_([this, text] { events_.device(target_, text); });
    }
    void setBusy(bool) override {}
    void setIndicator(uprovia::Indicator) override {}
    void playTone(int, int) override {}
    void setUpgradeEnabled(bool) override {}

private:
    std::size_t target_;
    const FleetRun::Events& events_;
    Post post_;
};

} // namespace

class FleetRun::Observer final : public uprovia::FleetObserver {
public:
    explicit Observer(FleetRun& run) : run_(run) {
        for (std::size_t target = 0; target < run.plan_.targets().size(); ++target) {
            views_.push_back(std::make_unique<DeviceView>(
                target, run.events_,
                [&run](std::function<void()> call) { run.post(std::move(call)); }));
        }
    }

    uprovia::StepView& deviceStarting(std::size_t target) override {
        run_.post([this, target] { run_.events_.started(target); });
        return *views_[target];
    }

    // The record is made here, while the connect's image is still there; its append (with the
    // report's fdatasync) is the writer's, so a slow disk holds up neither this line nor the
    // lines that share its thread. The window hears of the end at once.
    void deviceEnded(std::size_t target, const DeviceRun& run) override {
        if (run_.report_ != nullptr) {
            const uprovia::FleetTarget& device = run_.plan_.targets()[target];
            const uprovia::StepInputs inputs = uprovia::DeviceInputs(run_.plan_.common(), device);
            run_.writer_.post([this, target,
                               record = uprovia::DeviceRecordLine(run_.source_, run_.file_, inputs,
                                                                  run, device.name)] {
                QString problem;
                if (!run_.report_->append(record, &problem)) {
                    run_.recordLost_[target] = true; // on the writer's thread only
                    run_.post([this, problem] { run_.events_.recordLost(problem); });
                }
            });
        }
        DeviceRun shown = run; // the image's bytes are shared, not copied
        shown.connect.image.reset();
        run_.post([this, target, shown = std::move(shown)] { run_.events_.ended(target, shown); });
    }

    // Written here and now, on the line's thread: the erase waits for it.
    void deviceErasing(std::size_t target, const DeviceRun& soFar) override {
        if (run_.report_ == nullptr) {
            return;
        }
        QString problem;
        const uprovia::FleetTarget& device = run_.plan_.targets()[target];
        const uprovia::StepInputs inputs = uprovia::DeviceInputs(run_.plan_.common(), device);
        if (!run_.report_->append(
                uprovia::InProgressRecordLine(run_.source_, run_.file_, inputs, soFar, device.name),
                &problem)) {
            run_.otherRecordLost_ = true;
            run_.post([this, problem] { run_.events_.recordLost(problem); });
        }
    }

    void busStopped(const uprovia::FleetBus&, std::size_t after, const QString& why) override {
        run_.post([this, after, why] { run_.events_.lineStopped(after, why); });
    }

private:
    FleetRun& run_;
    std::vector<std::unique_ptr<DeviceView>> views_;
};

FleetRun::FleetRun(uprovia::RunPlan plan, uprovia::TraceFile* trace, uprovia::ReportFile* report,
                   uprovia::RecordSource source, uprovia::FileFacts file, Events events,
                   QObject* parent)
    : QObject(parent), plan_(std::move(plan)), trace_(trace), report_(report),
      source_(std::move(source)), file_(std::move(file)), events_(std::move(events)),
      recordLost_(plan_.targets().size()), writer_([this](const QString& why) {
          otherRecordLost_ = true;
          post([this, why] { events_.recordLost(why); });
      }) {
    observer_ = std::make_unique<Observer>(*this);
}

FleetRun::~FleetRun() {
    stop_.request();
    if (thread_) {
        thread_->wait();
    }
}

void FleetRun::stopFinishing() {
    // Posted under the stop's lock: before any end a device posts once it has heard the stop.
    stop_.requestFinishing([this](const uprovia::FinishingSteps& finishing) {
        post([this, finishing] { events_.stopping(finishing); });
    });
}

void FleetRun::stopNow() {
    stop_.request(
        [this](int erasedLeft) { post([this, erasedLeft] { events_.stoppedNow(erasedLeft); }); });
}

void FleetRun::post(std::function<void()> call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void FleetRun::start() {
    thread_.reset(QThread::create([this] {
        uprovia::FleetEnd fleetEnd = uprovia::RunFleet(plan_, trace_, *observer_, stop_);
        for (DeviceRun& run : fleetEnd.runs) {
            run.connect.image.reset();
        }
        writer_.finish(); // every record on the disk (or said lost) before the run is over
        for (std::size_t target = 0; target < recordLost_.size(); ++target) {
            if (recordLost_[target]) {
                fleetEnd.end.recordLost(target);
            }
        }
        if (otherRecordLost_) {
            fleetEnd.end.otherRecordLost();
        }
        post([this, fleetEnd = std::move(fleetEnd)] {
            events_.finished(fleetEnd.runs, fleetEnd.end);
        });
    }));
    thread_->setObjectName(QStringLiteral("fleet run"));
    thread_->start();
}
