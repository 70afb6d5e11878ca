// A thousand kind-"13" controllers over TCP from one simulator process (uprovia-devsim --count),
// upgraded by one uprovia-cli run, against the same run over one device alone: how the time
// grows from 1 to 10, 100 and 1000 devices, and the station's own CPU time per device and peak
// memory (the child's rusage from wait4, so the simulator's share is not counted).
// Each count runs three times and the median run is shown. Then, for scale, what bare sockets
// on this machine take for the read-back alone, where a thousand devices all read at once. The
// last line sums it up.
#include "loopback_floor.h"
#include "simulator_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kMostDevices = 1000;
constexpr int kRunsEach = 3;
constexpr int kBlocks = 24; // in the firmware image, 256 bytes each
// A kind-"13" block read: SOH "0001R" and the address, two check digits, CR; the reply ETX
// "0001R", the block's 512 hex digits, two check digits, CR.
constexpr int kReadRequestBytes = 13;
constexpr int kReadReplyBytes = 521;

struct Measured {
    double seconds = 0;
    double cpuSeconds = 0; // the station's user and system time
    long maxRssKiB = 0;
    int exitCode = -1;
};

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// uprovia-cli with these arguments, its output to /dev/null; its own rusage.
Measured RunStation(const QStringList& arguments) {
    const QByteArray program =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/uprovia-cli")).toLocal8Bit();
    std::vector<QByteArray> texts{program};
    for (const QString& argument : arguments) {
        texts.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Measured measured;
    QElapsedTimer wall;
    wall.start();
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", program.constData());
        return measured;
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) {
        return measured;
    }
    measured.seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    measured.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    measured.maxRssKiB = usage.ru_maxrss;
    measured.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return measured;
}

QString Targets(const QTemporaryDir& dir, int base, int count) {
    const QString path = dir.filePath(QStringLiteral("targets-%1.txt").arg(count));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        for (int k = 0; k < count; ++k) {
            file.write(QStringLiteral("tcp=127.0.0.1:%1 id=1\n").arg(base + k).toLatin1());
        }
    }
    return path;
}

QString Firmware(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("controller.QLB"));
    constexpr int kImageBytes = 256 * kBlocks;
    QByteArray image(kImageBytes, '\0');
    for (int at = 0; at < kImageBytes; ++at) {
        image[at] = static_cast<char>((at * 7 + 3) & 0xFF);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QByteArray("QL300GA2   V1").leftJustified(16, '\0') + image) !=
            16 + kImageBytes) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    }
    return path;
}

} // namespace

int main(int argc, char** argv) {
    const QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const uprovia::bench::CountSimulator sim(kMostDevices);
    if (sim.base() == 0) {
        std::fprintf(stderr, "uprovia-devsim --count did not start\n");
        return 1;
    }
    const QString firmware = Firmware(dir);
    const auto run = [&](int count) {
        // The median of a few runs: on a shared machine one run alone can be off by several
        // per cent either way.
        std::vector<Measured> runs;
        for (int again = 0; again < kRunsEach; ++again) {
            runs.push_back(RunStation(
                {QStringLiteral("upgrade"), firmware,
                 count == 1 ? QStringLiteral("--tcp") : QStringLiteral("--targets"),
                 count == 1 ? QStringLiteral("127.0.0.1:%1").arg(sim.base() + kMostDevices - 1)
                            : Targets(dir, sim.base(), count)}));
        }
        std::sort(runs.begin(), runs.end(),
                  [](const Measured& a, const Measured& b) { return a.seconds < b.seconds; });
        const Measured measured = runs[runs.size() / 2];
        std::printf("%4d device%s: %6.2f s, station cpu %.2f s (%.1f ms per device), rss %ld "
                    "MiB%s\n",
                    count, count == 1 ? " " : "s", measured.seconds, measured.cpuSeconds,
                    1000.0 * measured.cpuSeconds / count, measured.maxRssKiB / 1024,
                    measured.exitCode == 0 ? "" : " (NOT all upgraded)");
        std::fflush(stdout);
        return measured;
    };
    const Measured single = run(1);
    Measured most;
    for (const int count : {10, 100, kMostDevices}) {
        const Measured measured = run(count);
        std::printf("      %.2fx single\n", measured.seconds / single.seconds);
        most = measured;
    }
    std::vector<double> bare;
    for (int again = 0; again < kRunsEach; ++again) {
        if (const auto seconds = uprovia::bench::BareExchangeSeconds(
                kMostDevices, kBlocks, kReadRequestBytes, kReadReplyBytes)) {
            bare.push_back(*seconds);
        }
    }
    if (!bare.empty()) {
        std::sort(bare.begin(), bare.end());
        std::printf("bare loopback here: %d block reads' worth of exchanges between two processes "
                    "take %.2f s; the %d devices took %.2f s longer than one\n",
                    kMostDevices * kBlocks, bare[bare.size() / 2], kMostDevices,
                    most.seconds - single.seconds);
    }
    std::printf("tcp %d devices: %.2fx single, cpu %.1f ms per device, rss %ld MiB\n", kMostDevices,
                most.seconds / single.seconds, 1000.0 * most.cpuSeconds / kMostDevices,
                most.maxRssKiB / 1024);
    return 0;
}
