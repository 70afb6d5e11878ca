#pragma once

// Other local users for the tests that show what one user can do to another's stations: made
// with useradd when the tests run as root, and the programs run as them with setpriv. Where the
// machine cannot make users, why not, for the test to skip with.
#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <optional>

#include <pwd.h>
#include <unistd.h>

namespace uprovia::testing {

// The user `name`, made when missing (a system user without home or login); nullopt and why
// not in `why` where that cannot be done.
inline std::optional<uid_t> LocalUser(const QString& name, QString* why) {
    if (::geteuid() != 0) {
        *why = QStringLiteral("not run as root: no other local user can be made");
        return std::nullopt;
    }
    const QByteArray user = name.toLocal8Bit();
    if (::getpwnam(user.constData()) == nullptr) {
        QProcess add;
        add.start(QStringLiteral("useradd"),
                  {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                   QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), name});
        if (!add.waitForFinished(30000) || add.exitCode() != 0) {
            *why = QStringLiteral("useradd %1 failed: %2")
                       .arg(name, QString::fromLocal8Bit(add.readAllStandardError()));
            return std::nullopt;
        }
    }
    const struct passwd* entry = ::getpwnam(user.constData());
    if (entry == nullptr) {
        *why = QStringLiteral("user %1 was made but cannot be found").arg(name);
        return std::nullopt;
    }
    return entry->pw_uid;
}

// Runs `program` as `user` (root: as it is), with a home of /tmp. The exit code, or -1 when it
// did not end within `timeoutMs` (then it is killed).
struct RunAsResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
inline RunAsResult RunAs(const QString& user, const QString& program, const QStringList& arguments,
                         int timeoutMs = 20000) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    process.setProcessEnvironment(environment);
    if (user == QStringLiteral("root")) {
        process.start(program, arguments);
    } else {
        process.start(QStringLiteral("setpriv"),
                      QStringList{QStringLiteral("--reuid=") + user,
                                  QStringLiteral("--regid=") + user,
                                  QStringLiteral("--init-groups"), QStringLiteral("--"), program} +
                          arguments);
    }
    RunAsResult result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace uprovia::testing
