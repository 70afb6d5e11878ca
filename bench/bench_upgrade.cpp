// A whole upgrade of kinds "31" (513 blocks) and "80" (1436 blocks) against the simulated
// device on a pseudo-terminal at a simulated 115200 baud with 1 ms of processing per command,
// timed against its floor: the wire time of every byte exchanged, the device's processing
// time and the waits the run itself mandates (its pauses, and the reply time-out of a request
// the device leaves unanswered: the second run command reaches firmware that already left
// the loader's line speed). Then kind "31" again over loopback TCP, the simulator pacing its
// replies at the same 115200 baud, as one device's steps reach it through the station's TCP
// link. The station's CPU time is measured too.
#include "any_link/switching_link.h"
#include "connect/connect_step.h"
#include "cpu_pressure.h"
#include "cpus_awake.h"
#include "devsim_server.h"
#include "firmware/block_layout.h"
#include "link/clock.h"
#include "link/exchanger.h"
#include "quiet_view.h"
#include "station/step_view.h"
#include "station/steps.h"
#include "upgrade/upgrade_step.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

using namespace uprovia;

namespace {

// Both constants go to the simulator and into the floor formula, so changing either one changes
// the simulator and the floor together.
constexpr int kWireRate = 115200;
constexpr int kDelayMs = 1;

// The system clock, adding up every pause the steps ask for.
class CountingClock final : public Clock {
public:
    std::int64_t nowMs() const override { return real_.nowMs(); }
    // Every requested pause is added to slept before the real sleep; RunKind zeroes slept after
    // connect so that only the upgrade's pauses enter the floor.
    void sleepMs(std::int64_t ms) override {
        slept += ms;
        real_.sleepMs(ms);
    }
    std::int64_t slept = 0;

private:
    SystemClock real_;
};

using bench::QuietView;

// Accepts every save without storing it, so the connect step's save succeeds without writing
// anything.
class NoStore final : public SettingsStore {
public:
    bool SaveSettings(LinkKind, const LinkSettings&) override { return true; }
};

// CPU time of the calling thread only: the upgrade runs on this thread, and work on other threads
// is not counted.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// ratio is measured wall time over the computed floor, so 1.00 means the run hit its floor;
// cpuSeconds and wallSeconds cover the upgrade step only.
struct Result {
    double ratio = 0;
    double cpuSeconds = 0;
    double wallSeconds = 0;
};

// Writes a full image for the kind, starts an in-process simulator on a pty or TCP, and connects.
// It then times only the upgrade and derives the floor from the frames recorded during it. Returns
// false on any failure; connect and upgrade failures also print to stderr.
bool RunKind(const char* code, const QByteArray& header, LinkKind kind, Result& result) {
    const BlockLayout* layout = FindBlockLayout(QString::fromLatin1(code));
    QTemporaryDir dir;
    StepInputs inputs;
    inputs.filePath = dir.filePath(QStringLiteral("bench.QLB"));
    QFile file(inputs.filePath);
    if (layout == nullptr || !file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // BlockSize·MaxBlocks fills every block the layout allows; byte i is (13i + 5) mod 256.
    QByteArray image(layout->BlockSize * layout->MaxBlocks, '\0');
    for (qsizetype i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>((i * 13 + 5) & 0xFF);
    }
    // With truncate set, leftJustified makes the header exactly 16 bytes, cutting a longer one.
    file.write(header.leftJustified(16, '\0', true) + image);
    file.close();
    inputs.headerText = header;
    inputs.deviceTypeCode = QString::fromLatin1(code);

    devsim::DeviceOptions options;
    options.kind = inputs.deviceTypeCode;
    options.faults.wireRate = devsim::WireRate::Fixed(kWireRate);
    options.faults.delayMs = kDelayMs;
    devsim::DevsimServer sim(options);
    const bool tcp = kind == LinkKind::Tcp;
    if (!(tcp ? sim.startTcp(0) : sim.startPty())) {
        return false;
    }
    inputs.kind = kind;
    // Both the pty path and the TCP address are filled in; inputs.kind says which one applies.
    inputs.settings.ComPortName = sim.slavePath();
    inputs.settings.NetIP = QStringLiteral("127.0.0.1");
    inputs.settings.NetPort = QString::number(sim.port());
    const char* const over = tcp ? " over tcp" : "";

    CountingClock clock;
    SwitchingLink link(clock);
    QuietView view;
    NoStore store;
    const ConnectResult connected = RunConnectStep(inputs, link, clock, view, store);
    if (connected.outcome != ConnectOutcome::Connected || !connected.image) {
        std::fprintf(stderr, "kind %s%s: connect failed\n", code, over);
        return false;
    }
    // Frames up to here belong to connect; the floor counts only frames from this index on.
    const auto framesBefore = sim.frames().size();
    // Zeroed so the connect step's pauses stay out of the floor.
    clock.slept = 0;
    // Constructed just before the upgrade, so shareSinceStart below covers that span.
    const bench::CpuPressure pressure;
    const double cpuBefore = ThreadCpuSeconds();
    const std::int64_t start = clock.nowMs();
    const UpgradeOutcome outcome =
        RunUpgradeStep(inputs, &*connected.image, link, clock, view).outcome;
    const std::int64_t wallMs = clock.nowMs() - start;
    result.cpuSeconds = ThreadCpuSeconds() - cpuBefore;
    if (outcome != UpgradeOutcome::Upgraded) {
        std::fprintf(stderr, "kind %s%s: upgrade failed\n", code, over);
        return false;
    }

    const auto frames = sim.frames();
    qsizetype wireBytes = 0;
    int requests = 0;
    int unanswered = 0;
    // A received frame is a request. It counts as answered only when the next frame is a sent one;
    // a request followed by another request, or last in the list, counts as unanswered.
    for (qsizetype i = framesBefore; i < frames.size(); ++i) {
        wireBytes += frames[i].wireBytes;
        if (frames[i].received) {
            ++requests;
            const bool answered = i + 1 < frames.size() && !frames[i + 1].received;
            unanswered += answered ? 0 : 1;
        }
    }
    // Bytes in both directions times bits per byte at kWireRate: e.g. 11520 bytes at b bits each
    // take 100·b ms.
    const double wireMs =
        static_cast<double>(wireBytes) * devsim::WireRate::kBitsPerByte * 1000.0 / kWireRate;
    // Each unanswered request costs its link's full reply time-out: kTcpReplyMs over TCP,
    // kSerialSilenceMs over the pty.
    const std::int64_t timeoutsMs = unanswered * (tcp ? kTcpReplyMs : kSerialSilenceMs);
    // Wire time, plus 1 ms per request, plus the counted pauses and time-outs: e.g. 900 ms of
    // wire, 513 requests, 200 ms of pauses and one 500 ms time-out give 2113 ms.
    const double floorMs =
        wireMs + requests * kDelayMs + static_cast<double>(clock.slept + timeoutsMs);
    result.wallSeconds = static_cast<double>(wallMs) / 1000.0;
    result.ratio = static_cast<double>(wallMs) / floorMs;
    std::printf("kind %s%s: %lld blocks, %d requests, %lld bytes on the wire: wire %.0f ms + "
                "device %d ms + mandated pauses %lld ms + %d unanswered %lld ms = floor %.0f ms; "
                "took %lld ms\n",
                code, over, static_cast<long long>(connected.image->BlockCount), requests,
                static_cast<long long>(wireBytes), wireMs, requests * kDelayMs,
                static_cast<long long>(clock.slept), unanswered, static_cast<long long>(timeoutsMs),
                floorMs, static_cast<long long>(wallMs));
    // Printed only when the pressure reading yields a value.
    if (const auto waited = pressure.shareSinceStart()) {
        std::printf("kind %s%s: some task on the machine waited for a CPU %.0f %% of that time\n",
                    code, over, 100.0 * *waited);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool letCpusIdle = app.arguments().contains(QStringLiteral("--let-cpus-idle"));
    // Lives until main returns, so it is in effect for all three runs.
    const bench::CpusAwake awake(!letCpusIdle);
    Result kind31;
    Result kind80;
    Result tcp31;
    // The runs go in order, and the first failure ends main with 1, skipping the rest.
    if (!RunKind("31", "QLVXN7    V1", LinkKind::Serial, kind31) ||
        !RunKind("80", "QLVX468-3D V1", LinkKind::Serial, kind80) ||
        !RunKind("31", "QLVXN7    V1", LinkKind::Tcp, tcp31)) {
        return 1;
    }
    std::printf("%d idle-class threads kept the CPUs out of idle (--let-cpus-idle: none)\n",
                awake.threads());
    // The serial CPU share is pooled over both kinds and weighted by time: e.g. 0.5 + 1.5 s of CPU
    // over 10 + 30 s of wall is 5.0 %.
    const double cpu =
        100.0 * (kind31.cpuSeconds + kind80.cpuSeconds) / (kind31.wallSeconds + kind80.wallSeconds);
    std::printf("upgrade 31: %.2fx floor, 80: %.2fx floor; cpu %.1f %%\n", kind31.ratio,
                kind80.ratio, cpu);
    std::printf("upgrade 31 over tcp: %.2fx floor; cpu %.1f %%\n", tcp31.ratio,
                100.0 * tcp31.cpuSeconds / tcp31.wallSeconds);
    return 0;
}
