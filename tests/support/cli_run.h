#pragma once

// Runs uprovia-cli as a program (the test target defines UPROVIA_CLI_PATH) and keeps what it
// printed and how it ended.
#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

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

} // namespace uprovia::testing
