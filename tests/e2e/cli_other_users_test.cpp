// What another local user can do to a station's line locks, tried as that user: a lock file,
// a FIFO or a folder of hers where a lock file belongs, or a lock folder she owns or anyone may
// empty. The station never waits on what she left, never holds a lock she could remove, says
// what it found and who can put it right, and sends nothing to the device.
#include "cli_fleet_fixture.h"
#include "fleet/fleet_target.h"
#include "fleet/line_lock.h"
#include "local_users.h"

#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace uprovia {
namespace {

using testing::JsonEvents;
using testing::RunAs;
using testing::RunAsResult;

const QString kStation = QStringLiteral("uprovia-t-alice");
const QString kOther = QStringLiteral("uprovia-t-mallory");

struct CliOtherUsers : CliFleet {
    QString firmware;
    QString locks;

    void SetUp() override {
        QString why;
        if (!testing::LocalUser(kStation, &why) || !testing::LocalUser(kOther, &why)) {
            GTEST_SKIP() << why.toStdString();
        }
        // Every user reads the firmware file and reaches the lock folder.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        firmware = Firmware("QL300GA2   V1", 256 * 2);
        ASSERT_EQ(::chmod(QFile::encodeName(firmware).constData(), 0644), 0);
        locks = dir.filePath(QStringLiteral("locks"));
        ASSERT_TRUE(QDir().mkdir(locks));
        ASSERT_EQ(::chmod(QFile::encodeName(locks).constData(), 01777), 0);
        StartDevices("13", 1, true);
    }

    QString lockFile() const {
        FleetTarget line;
        line.kind = LinkKind::Tcp;
        line.settings.NetIP = QStringLiteral("127.0.0.1");
        line.settings.NetPort = QString::number(sims[0]->port());
        return LineLockPath(locks, BusKey(line));
    }

    RunAsResult Upgrade(const QString& user) const {
        return RunAs(user, QStringLiteral(UPROVIA_CLI_PATH),
                     {QStringLiteral("upgrade"), firmware, QStringLiteral("--json"),
                      QStringLiteral("--lock-dir"), locks, QStringLiteral("--tcp"),
                      QStringLiteral("127.0.0.1:%1").arg(sims[0]->port())});
    }

    // A shell command run as the other user; true when it succeeded.
    static bool AsOther(const QString& command) {
        return RunAs(kOther, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}).exitCode ==
               0;
    }
};

QString Quoted(const QString& path) {
    return u'\'' + path + u'\'';
}

TEST_F(CliOtherUsers, WhatAnotherUserLeavesWhereTheLockBelongsIsNeitherWaitedOnNorHeld) {
    struct Case {
        const char* name;
        const char* command; // run as the other user, %1 the lock file
        const char* said;
    };
    const Case cases[] = {
        // She could remove her file while the station held it: a second station then takes a
        // fresh lock on a line in use.
        {"her lock file", "touch %1", "belongs to user uprovia-t-mallory"},
        // Opened to read, a FIFO waits for a writer that never comes.
        {"her FIFO", "mkfifo -m 644 %1", "a FIFO of user uprovia-t-mallory"},
        {"her FIFO, mode 000", "mkfifo -m 000 %1", "a FIFO of user uprovia-t-mallory"},
        {"her folder", "mkdir %1", "a folder of user uprovia-t-mallory"},
        {"her file, mode 000", "touch %1 && chmod 000 %1", "belongs to user uprovia-t-mallory"},
    };
    for (const Case& c : cases) {
        for (const QString& user : {kStation, QStringLiteral("root")}) {
            SCOPED_TRACE(std::string(c.name) + ", station of " + user.toStdString());
            ASSERT_TRUE(AsOther(QString::fromLatin1(c.command).arg(Quoted(lockFile()))));
            const RunAsResult run = Upgrade(user);
            ASSERT_NE(run.exitCode, -1) << "the station did not end by itself";
            EXPECT_EQ(run.exitCode, 6) << run.out.constData() << run.err.constData();
            const QList<QJsonObject> events = JsonEvents(run.out);
            ASSERT_FALSE(events.isEmpty()) << run.err.constData();
            const QString detail = events.last().value(QStringLiteral("detail")).toString();
            EXPECT_TRUE(detail.contains(QLatin1String(c.said))) << detail.toStdString();
            EXPECT_TRUE(detail.contains(QStringLiteral("uprovia-t-mallory or the site's admin")))
                << "who can remove it: " << detail.toStdString();
            EXPECT_TRUE(NothingHeard());
            ASSERT_TRUE(AsOther(QStringLiteral("rm -rf %1").arg(Quoted(lockFile()))));
        }
    }
}

// A lock folder the station cannot trust is refused before any device is touched, with how to
// put it right, never passed over for a folder of the station's own.
TEST_F(CliOtherUsers, ALockFolderAnotherUserCouldEmptyIsRefused) {
    struct Case {
        const char* name;
        const char* command; // run as root, %1 the lock folder
        const char* said;
    };
    const Case cases[] = {
        {"hers, sticky", "chown uprovia-t-mallory %1 && chmod 1777 %1",
         "belongs to user uprovia-t-mallory"},
        {"root's, anyone may write, not sticky", "chown root %1 && chmod 0777 %1", "chmod +t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RunAs(QStringLiteral("root"), QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QString::fromLatin1(c.command).arg(Quoted(locks))})
                      .exitCode,
                  0);
        const RunAsResult run = Upgrade(kStation);
        EXPECT_EQ(run.exitCode, 2) << run.out.constData() << run.err.constData();
        EXPECT_TRUE(run.err.contains(c.said)) << run.err.constData();
        EXPECT_TRUE(NothingHeard());
    }
}

// Her station meets the line while another user's station holds it: it is told who holds it,
// the holder named by the file's owner, which she cannot forge; she cannot remove the lock.
TEST_F(CliOtherUsers, ALineInUseIsKeptFromAnotherUser) {
    firmware = Firmware("QL300GA2   V1", 256 * 16);
    ASSERT_EQ(::chmod(QFile::encodeName(firmware).constData(), 0644), 0);
    testing::RunningCli holder({QStringLiteral("upgrade"), firmware, QStringLiteral("--json"),
                                QStringLiteral("--lock-dir"), locks, QStringLiteral("--tcp"),
                                QStringLiteral("127.0.0.1:%1").arg(sims[0]->port())});
    ASSERT_TRUE(holder.waitUntil(
        [](const QByteArray& out, const QByteArray&) { return out.contains("\"erase\""); }));
    EXPECT_FALSE(AsOther(QStringLiteral("rm -f %1").arg(Quoted(lockFile()))));
    const RunAsResult theirs = Upgrade(kOther);
    EXPECT_EQ(theirs.exitCode, 6) << theirs.out.constData() << theirs.err.constData();
    const QList<QJsonObject> events = JsonEvents(theirs.out);
    ASSERT_FALSE(events.isEmpty());
    const QString detail = events.last().value(QStringLiteral("detail")).toString();
    EXPECT_TRUE(detail.contains(
        QStringLiteral("held by another station: process %1 ").arg(holder.processId())))
        << detail.toStdString();
    EXPECT_TRUE(detail.contains(QStringLiteral("of user root"))) << detail.toStdString();
    EXPECT_EQ(holder.finish().exitCode, 0);
}

} // namespace
} // namespace uprovia
