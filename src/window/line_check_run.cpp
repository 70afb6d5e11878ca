/*
 * Runs CheckLines on a worker thread it owns and queues the result back, so done_ runs on this
 * object's thread.
 */
#include "window/line_check_run.h"

LineCheckRun::LineCheckRun(uprovia::RunPlan plan, Done done, QObject* parent)
    : QObject(parent), plan_(std::move(plan)), done_(std::move(done)) {}

LineCheckRun::~LineCheckRun() {
    // The stop is requested first, so the wait ends promptly.
    stop_.request();
    if (thread_) {
        thread_->wait();
    }
}

void LineCheckRun::start() {
    thread_.reset(QThread::create([this] {
        std::vector<uprovia::LineCheck> checks = uprovia::CheckLines(plan_, stop_);
        QMetaObject::invokeMethod(
            this, [this, checks = std::move(checks)] { done_(checks); }, Qt::QueuedConnection);
    }));
    thread_->setObjectName(QStringLiteral("line checks"));
    thread_->start();
}
