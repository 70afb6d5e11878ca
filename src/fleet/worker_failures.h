#pragma once

// Why a run's workers left devices unreached: a worker thread the system would not start, or an
// exception that left a worker between devices (a device's own steps never let one out). Kept
// so those devices end "Not run" with the reason, and the run with its summary, instead of
// the process dying with the worker.
#include <QMutex>
#include <QString>

#include <functional>

namespace uprovia {

class WorkerFailures {
public:
    // Runs `work`, keeping the message of what escapes it.
    void runCatching(const std::function<void()>& work);
    void threadRefused();
    // The first failure heard, as a device's reason for not running.
    QString why() const;

private:
    void note(const QString& why);

    mutable QMutex mutex_;
    QString first_;
};

} // namespace uprovia
