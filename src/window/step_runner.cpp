#include "window/step_runner.h"

#include "link/clock.h"
#include "link/switching_link.h"
#include "trace/maybe_traced_link.h"
#include "window/window_step_view.h"

#include <QMetaObject>

using uprovia::ConnectResult;
using uprovia::FirmwareImage;
using uprovia::StepInputs;
using uprovia::UpgradeResult;

StepRunner::StepRunner(WindowStepView& view, uprovia::SettingsStore& store,
                       uprovia::TraceFile* trace, QObject* parent)
    : QObject(parent), view_(view), store_(store), trace_(trace), worker_(new QObject) {
    thread_.setObjectName(QStringLiteral("step worker"));
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

StepRunner::~StepRunner() {
    // The link must be closed by its own step: the step ends at its next pause and closes it.
    stop_.request();
    view_.abandonTones();
    thread_.quit();
    thread_.wait();
}

void StepRunner::startConnect(StepInputs inputs, std::function<void(ConnectResult)> done) {
    QMetaObject::invokeMethod(
        worker_,
        [this, inputs = std::move(inputs), done = std::move(done)]() mutable {
            uprovia::SystemClock clock;
            uprovia::SwitchingLink link(clock);
            uprovia::MaybeTracedLink traced(link, clock, trace_);
            auto result = std::make_shared<ConnectResult>(uprovia::RunConnectStep(
                inputs, traced.link(), clock, view_, store_, &stop_, traced.trace()));
            QMetaObject::invokeMethod(
                this, [result, done = std::move(done)] { done(std::move(*result)); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void StepRunner::startUpgrade(StepInputs inputs, std::shared_ptr<const FirmwareImage> image,
                              std::function<void(UpgradeResult)> done) {
    QMetaObject::invokeMethod(
        worker_,
        [this, inputs = std::move(inputs), image = std::move(image),
         done = std::move(done)]() mutable {
            uprovia::SystemClock clock;
            uprovia::SwitchingLink link(clock);
            uprovia::MaybeTracedLink traced(link, clock, trace_);
            auto result = std::make_shared<UpgradeResult>(uprovia::RunUpgradeStep(
                inputs, image.get(), traced.link(), clock, view_, &stop_, traced.trace()));
            QMetaObject::invokeMethod(
                this, [result, done = std::move(done)] { done(std::move(*result)); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}
