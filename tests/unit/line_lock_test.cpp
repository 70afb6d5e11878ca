// The lock that keeps a line to one station: taken once at a time, named after the line, let go
// with its holder, never taken through a link; and a plan whose lock folder cannot be used.
#include "fleet/line_lock.h"
#include "fleet/locked_link.h"
#include "fleet/run_plan.h"
#include "scripted_link.h"
#include "virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <variant>

namespace uprovia {
namespace {

bool Taken(const std::variant<LineLock, QString>& lock) {
    return std::holds_alternative<LineLock>(lock);
}

QString Why(const std::variant<LineLock, QString>& lock) {
    return Taken(lock) ? QString() : std::get<QString>(lock);
}

TEST(LineLock, OneHolderAtATimeAndTheNextLearnsWho) {
    const QTemporaryDir dir;
    const QString key = QStringLiteral("tcp:10.0.0.5:5003");
    {
        const auto first = LineLock::take(dir.path(), key);
        ASSERT_TRUE(Taken(first)) << Why(first).toStdString();
        // A second open of the file is a second holder, in this process as in another.
        const auto second = LineLock::take(dir.path(), key);
        ASSERT_FALSE(Taken(second));
        EXPECT_TRUE(Why(second).contains(QStringLiteral("process %1 ").arg(::getpid())))
            << Why(second).toStdString();
        EXPECT_TRUE(Why(second).contains(LineLockPath(dir.path(), key)));
        EXPECT_TRUE(Taken(LineLock::take(dir.path(), QStringLiteral("tcp:10.0.0.5:5004"))))
            << "another line is free";
    }
    EXPECT_TRUE(Taken(LineLock::take(dir.path(), key))) << "let go with its holder";
}

// Keys that differ only where a plain file name would lose the difference.
TEST(LineLock, EveryLineHasAFileOfItsOwn) {
    const QStringList keys = {
        QStringLiteral("serial:/dev/tty_USB0"), QStringLiteral("serial:/dev/tty/USB0"),
        QStringLiteral("serial:/dev/tty%2FUSB0"), QStringLiteral("tcp:10.0.0.5:5003"),
        QStringLiteral("tcp:10.0.0.55:003")};
    QSet<QString> files;
    for (const QString& key : keys) {
        const QString path = LineLockPath(QStringLiteral("/locks"), key);
        EXPECT_EQ(QFileInfo(path).path(), QStringLiteral("/locks")) << path.toStdString();
        files.insert(path);
    }
    EXPECT_EQ(files.size(), keys.size());
}

// A link where a lock file belongs could make a station truncate another file: it is refused
// and the file it points at stays as it was.
TEST(LineLock, ALinkInPlaceOfTheLockFileIsNotFollowed) {
    const QTemporaryDir dir;
    const QString key = QStringLiteral("serial:/dev/ttyUSB0");
    const QString victim = dir.filePath(QStringLiteral("victim"));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("keep me") == 7);
    file.close();
    ASSERT_TRUE(QFile::link(victim, LineLockPath(dir.path(), key)));
    const auto lock = LineLock::take(dir.path(), key);
    EXPECT_FALSE(Taken(lock));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
}

// Another user's uid for the files a test makes: only root can give a file away.
constexpr uid_t kOtherUser = 54321;

bool GiveAway(const QString& path) {
    return ::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0;
}

// The lock file goes with its lock, so a station of another user never meets it afterwards,
// and a station that takes the line after it gets a file of its own.
TEST(LineLock, TheLockFileGoesWithItsLock) {
    const QTemporaryDir dir;
    const QString key = QStringLiteral("tcp:10.0.0.5:5003");
    const QString path = LineLockPath(dir.path(), key);
    {
        const auto held = LineLock::take(dir.path(), key);
        ASSERT_TRUE(Taken(held)) << Why(held).toStdString();
        EXPECT_TRUE(QFileInfo(path).isFile());
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(Taken(LineLock::take(dir.path(), key)));
}

// Whatever stands where a lock file belongs, the station neither waits on it nor takes it,
// leaves it as it is, and says what it is and who can remove it.
TEST(LineLock, WhatStandsInPlaceOfTheLockFileIsNamed) {
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make;
        const char* said;
        bool needsRoot;
    };
    const Case cases[] = {
        {"a FIFO",
         [](const QString& path) {
             return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
         },
         "a FIFO of user", false},
        {"a folder", [](const QString& path) { return QDir().mkdir(path); }, "a folder of user",
         false},
        {"a link",
         [](const QString& path) { return QFile::link(QStringLiteral("/dev/null"), path); },
         "a link of user", false},
        {"another user's FIFO",
         [](const QString& path) {
             return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0 && GiveAway(path);
         },
         "user 54321 or the site's admin can remove it", true},
        {"another user's file, mode 000",
         [](const QString& path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && GiveAway(path) &&
                    ::chmod(QFile::encodeName(path).constData(), 0) == 0;
         },
         "belongs to user 54321", true},
        {"another user's lock file",
         [](const QString& path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && GiveAway(path);
         },
         "user 54321 or the site's admin can remove it", true},
    };
    const bool root = ::geteuid() == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) {
            std::printf("not run as root: no file of another user for \"%s\"\n", c.name);
            continue;
        }
        const QTemporaryDir dir;
        const QString key = QStringLiteral("serial:/dev/ttyUSB0");
        const QString path = LineLockPath(dir.path(), key);
        ASSERT_TRUE(c.make(path));
        const QFileInfo before(path);
        const auto lock = LineLock::take(dir.path(), key);
        ASSERT_FALSE(Taken(lock));
        EXPECT_TRUE(Why(lock).contains(QLatin1String(c.said))) << Why(lock).toStdString();
        EXPECT_TRUE(Why(lock).contains(path)) << Why(lock).toStdString();
        const QFileInfo after(path);
        EXPECT_TRUE(after.exists() || after.isSymLink()) << "left in place";
        EXPECT_EQ(after.ownerId(), before.ownerId());
    }
}

// A lock folder keeps a line to one station only while no other user can remove the locks in
// it: one of another user's, or one others may write without the sticky bit, is refused with
// how to put it right, never passed over for another folder.
TEST(LockFolder, OnlyAFolderNoOtherUserCanEmptyIsUsed) {
    struct Case {
        const char* name;
        mode_t mode;
        bool givenAway;
        const char* said; // empty: the folder is used
    };
    const Case cases[] = {
        {"this user's alone", 0700, false, ""},
        {"shared and sticky", 01777, false, ""},
        {"group-writable and sticky", 01775, false, ""},
        {"writable by all, not sticky", 0777, false, "chmod +t"},
        {"writable by the group, not sticky", 0775, false, "chmod +t"},
        {"another user's, sticky", 01777, true, "belongs to user 54321"},
        {"another user's, private", 0755, true, "belongs to user 54321"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.givenAway && ::geteuid() != 0) {
            std::printf("not run as root: no folder of another user for \"%s\"\n", c.name);
            continue;
        }
        const QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("locks"));
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.mode), 0);
        if (c.givenAway) {
            ASSERT_TRUE(GiveAway(folder));
        }
        const std::optional<QString> why = WhyNoLockFolder(folder);
        const auto lock = LineLock::take(folder, QStringLiteral("tcp:10.0.0.5:5003"));
        if (*c.said == '\0') {
            EXPECT_FALSE(why.has_value()) << why.value_or(QString()).toStdString();
            EXPECT_TRUE(Taken(lock)) << Why(lock).toStdString();
        } else {
            ASSERT_TRUE(why.has_value());
            EXPECT_TRUE(why->contains(QLatin1String(c.said))) << why->toStdString();
            EXPECT_EQ(Why(lock), *why) << "the lock is not taken there either";
        }
    }
}

TEST(LineLock, APlanWhoseLockFolderCannotBeUsedIsRefused) {
    const QTemporaryDir dir;
    const QString notAFolder = dir.filePath(QStringLiteral("file"));
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    PlanRequest request;
    request.common.deviceTypeCode = QStringLiteral("13");
    GivenTarget target;
    target.kind = LinkKind::Serial;
    target.link = QStringLiteral("/nonexistent/uprovia-test/a");
    target.deviceId = 1;
    request.targets.push_back(target);
    for (const bool usable : {true, false}) {
        request.lockFolder = usable ? dir.filePath(QStringLiteral("locks/made"))
                                    : notAFolder + QStringLiteral("/locks");
        const PlanResult planned = BuildRunPlan(request);
        EXPECT_EQ(planned.plan.has_value(), usable);
        if (usable) {
            EXPECT_EQ(planned.plan->lockFolder(), *request.lockFolder);
            EXPECT_TRUE(QFileInfo(*request.lockFolder).isDir()) << "made when missing";
        } else {
            ASSERT_EQ(planned.refusals.size(), 1U);
            EXPECT_EQ(planned.refusals.front().reason, PlanRefusal::Reason::LockFolder);
        }
    }
}

// A step that opens its own link (the main window's) opens a line only while no other station
// holds it, keeps it across reopens at other settings, and lets it go when it closes.
TEST(LockedLink, OpensALineOnlyWhileNoOtherStationHoldsIt) {
    using testing::ScriptedLink;
    using testing::VirtualClock;
    const QTemporaryDir dir;
    VirtualClock clock;
    ScriptedLink wire(clock);
    LockedLink link(wire, dir.path());
    ScriptedLink otherWire(clock);
    LockedLink other(otherWire, dir.path());
    LinkSettings settings;
    settings.ComPortName = QStringLiteral("/nonexistent/uprovia-test/locked");
    settings.ComBaudRate = QStringLiteral("19200,e,8,1");

    {
        FleetTarget line;
        line.settings = settings;
        const auto held = LineLock::take(dir.path(), BusKey(line));
        ASSERT_TRUE(Taken(held));
        EXPECT_FALSE(link.open(LinkKind::Serial, settings));
        EXPECT_TRUE(link.openError().contains(QStringLiteral("held by another station")))
            << link.openError().toStdString();
        EXPECT_TRUE(wire.events().empty()) << "the line was not touched";
    }
    ASSERT_TRUE(link.open(LinkKind::Serial, settings)) << link.openError().toStdString();
    EXPECT_FALSE(other.open(LinkKind::Serial, settings));

    settings.ComBaudRate = QStringLiteral("115200,n,8,1");
    ASSERT_TRUE(link.open(LinkKind::Serial, settings)) << "reopened on its own line";
    EXPECT_FALSE(other.open(LinkKind::Serial, settings)) << "the lock stayed across the reopen";

    link.close();
    EXPECT_TRUE(other.open(LinkKind::Serial, settings)) << other.openError().toStdString();
}

} // namespace
} // namespace uprovia
