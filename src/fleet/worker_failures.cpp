/*
 * Keeps the first failure reported by a line's workers, under a mutex. runCatching runs work and
 * notes any exception it throws, and threadRefused notes a thread that did not start. why gives
 * the first note, or a fixed text when none came. Later notes are dropped.
 */
#include "fleet/worker_failures.h"

#include <QMutexLocker>

#include <exception>

namespace uprovia {

void WorkerFailures::runCatching(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        note(QStringLiteral("its line's worker failed: %1")
                 .arg(QString::fromLocal8Bit(error.what())));
    } catch (...) {
        note(QStringLiteral("its line's worker failed"));
    }
}

void WorkerFailures::threadRefused() {
    note(QStringLiteral("the system would not start a thread to run its line"));
}

QString WorkerFailures::why() const {
    const QMutexLocker lock(&mutex_);
    return first_.isEmpty() ? QStringLiteral("no worker reached its line") : first_;
}

void WorkerFailures::note(const QString& why) {
    const QMutexLocker lock(&mutex_);
    if (first_.isEmpty()) {
        first_ = why;
    }
}

} // namespace uprovia
