#pragma once

// Runs uprovia-cli as a program (the test target defines UPROVIA_CLI_PATH) and keeps what it
// printed and how it ended.
#include <QByteArray>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace uprovia::testing {

struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// stderrPath: a file (or terminal) that takes the program's stderr instead of a pipe.
inline CliRun RunCli(const QStringList& arguments, const QString& stderrPath = {}) {
    QProcess process;
    if (!stderrPath.isEmpty()) {
        process.setStandardErrorFile(stderrPath, QIODevice::Append);
    }
    process.start(QStringLiteral(UPROVIA_CLI_PATH), arguments);
    CliRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "uprovia-cli did not finish: " << process.errorString().toStdString();
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The JSON Lines the program printed; every line must be one JSON object.
inline QList<QJsonObject> JsonEvents(const QByteArray& out) {
    QList<QJsonObject> events;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        EXPECT_TRUE(error.error == QJsonParseError::NoError && document.isObject())
            << line.constData();
        events.append(document.object());
    }
    return events;
}

// A report's final records, one per device and run: the records written before a device's first
// erase (outcome "in-progress") are left out.
inline QList<QJsonObject> FinalRecords(const QByteArray& report) {
    QList<QJsonObject> records = JsonEvents(report);
    records.removeIf([](const QJsonObject& record) {
        return record.value(QStringLiteral("outcome")).toString() == QStringLiteral("in-progress");
    });
    return records;
}

// uprovia-cli running while the test watches what it prints, to act at a chosen moment.
class RunningCli {
public:
    using Seen = std::function<bool(const QByteArray& out, const QByteArray& err)>;

    // stderrPath: a file (or terminal) that takes the program's stderr instead of a pipe.
    explicit RunningCli(const QStringList& arguments, const QString& stderrPath = {}) {
        if (!stderrPath.isEmpty()) {
            process_.setStandardErrorFile(stderrPath, QIODevice::Append);
        }
        process_.start(QStringLiteral(UPROVIA_CLI_PATH), arguments);
    }
    ~RunningCli() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    RunningCli(const RunningCli&) = delete;
    RunningCli& operator=(const RunningCli&) = delete;

    // Returns once `seen` holds for what the program printed so far (true), or once it ended
    // or the time-out passed without that (false).
    bool waitUntil(const Seen& seen, int timeoutMs = 60000) {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        const auto check = [&] {
            take();
            if (seen(out_, err_)) {
                loop.quit();
            }
        };
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, &loop, check);
        QObject::connect(&process_, &QProcess::readyReadStandardError, &loop, check);
        QObject::connect(&process_, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        take();
        if (!seen(out_, err_) && process_.state() != QProcess::NotRunning) {
            limit.start(timeoutMs);
            loop.exec();
        }
        take();
        return seen(out_, err_);
    }

    qint64 processId() const { return process_.processId(); }

    // Waits until the program has ended, however it ended (a test's SIGKILL included).
    bool waitForEnd(int timeoutMs = 10000) {
        return process_.waitForFinished(timeoutMs) || process_.state() == QProcess::NotRunning;
    }

#ifdef Q_OS_UNIX
    void signal(int number) const {
        ::kill(static_cast<pid_t>(process_.processId()), number);
    }
#endif

    // Waits for the end: how it ended and everything it printed.
    CliRun finish(int timeoutMs = 60000) {
        CliRun run;
        if (!process_.waitForFinished(timeoutMs) || process_.exitStatus() != QProcess::NormalExit) {
            ADD_FAILURE() << "uprovia-cli did not end by itself: "
                          << process_.errorString().toStdString();
        } else {
            run.exitCode = process_.exitCode();
        }
        take();
        run.out = out_;
        run.err = err_;
        return run;
    }

private:
    void take() {
        out_ += process_.readAllStandardOutput();
        err_ += process_.readAllStandardError();
    }

    QProcess process_;
    QByteArray out_;
    QByteArray err_;
};

} // namespace uprovia::testing
