// A whole upgrade of kinds "31" (513 blocks) and "80" (1436 blocks) against the simulated
// device on a pseudo-terminal at a simulated 115200 baud with 1 ms of processing per command,
// timed against its floor: the wire time of every byte exchanged, the device's processing
// time and the waits the run itself mandates (its pauses, and the reply time-out of a request
// the device leaves unanswered: the second run command reaches firmware that already left
// the loader's line speed). Then kind "31" again over loopback TCP, the simulator pacing its
// replies at the same 115200 baud, as one device's steps reach it through the station's TCP
// link. The station's CPU time is measured too. Last, upgrade --skip-identical at the line's
// real pace (the simulator paces each request and reply at the speed set on the pty): a device
// whose flash holds the image ("same") and one that differs at block 0 ("differs"), each timed
// from its connect to its end against a plain upgrade of the same device in this run.
#include "any_link/switching_link.h"
#include "connect/connect_step.h"
#include "cpu_pressure.h"
#include "cpus_awake.h"
#include "device_run/device_run.h"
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
#include <utility>

using namespace uprovia;

namespace {

constexpr int kWireRate = 115200;
constexpr int kDelayMs = 1;

// The system clock, adding up every pause the steps ask for.
class CountingClock final : public Clock {
public:
    std::int64_t nowMs() const override { return real_.nowMs(); }
    void sleepMs(std::int64_t ms) override {
        slept += ms;
        real_.sleepMs(ms);
    }
    std::int64_t slept = 0;

private:
    SystemClock real_;
};

using bench::QuietView;

class NoStore final : public SettingsStore {
public:
    bool SaveSettings(LinkKind, const LinkSettings&) override { return true; }
};

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Result {
    double ratio = 0;
    double cpuSeconds = 0;
    double wallSeconds = 0;
};

bool RunKind(const char* code, const QByteArray& header, LinkKind kind, Result& result) {
    const BlockLayout* layout = FindBlockLayout(QString::fromLatin1(code));
    QTemporaryDir dir;
    StepInputs inputs;
    inputs.filePath = dir.filePath(QStringLiteral("bench.QLB"));
    QFile file(inputs.filePath);
    if (layout == nullptr || !file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QByteArray image(layout->BlockSize * layout->MaxBlocks, '\0');
    for (qsizetype i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>((i * 13 + 5) & 0xFF);
    }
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
    const auto framesBefore = sim.frames().size();
    clock.slept = 0;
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
    for (qsizetype i = framesBefore; i < frames.size(); ++i) {
        wireBytes += frames[i].wireBytes;
        if (frames[i].received) {
            ++requests;
            const bool answered = i + 1 < frames.size() && !frames[i + 1].received;
            unanswered += answered ? 0 : 1;
        }
    }
    const double wireMs =
        static_cast<double>(wireBytes) * devsim::WireRate::kBitsPerByte * 1000.0 / kWireRate;
    const std::int64_t timeoutsMs = unanswered * (tcp ? kTcpReplyMs : kSerialSilenceMs);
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
    if (const auto waited = pressure.shareSinceStart()) {
        std::printf("kind %s%s: some task on the machine waited for a CPU %.0f %% of that time\n",
                    code, over, 100.0 * *waited);
    }
    return true;
}

// One firmware file of `code` with every block the kind takes, in `dir`.
QString WriteBenchFile(const QTemporaryDir& dir, const char* code, const QByteArray& header,
                       QByteArray& image) {
    const BlockLayout* layout = FindBlockLayout(QString::fromLatin1(code));
    const QString path = dir.filePath(QStringLiteral("%1.QLB").arg(QLatin1String(code)));
    QFile file(path);
    if (layout == nullptr || !file.open(QIODevice::WriteOnly)) {
        return {};
    }
    image = QByteArray(layout->BlockSize * layout->MaxBlocks, '\0');
    for (qsizetype i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>((i * 13 + 5) & 0xFF);
    }
    file.write(header.leftJustified(16, '\0', true) + image);
    return path;
}

// A whole device run (connect and step 3) on the pty at the line's pace; its milliseconds, or
// -1 when it did not end as `wanted`.
std::int64_t TimedDeviceRun(const StepInputs& common, devsim::DevsimServer& sim, DeviceSteps steps,
                            UpgradeOutcome wanted) {
    SystemClock clock;
    SwitchingLink link(clock);
    QuietView view;
    DeviceTarget target;
    target.kind = LinkKind::Serial;
    target.settings.ComPortName = sim.slavePath();
    target.settings.ComBaudRate = QStringLiteral("19200,e,8,1");
    const std::int64_t start = clock.nowMs();
    const DeviceRun run = RunDevice(common, target, {.link = link, .clock = clock}, view, steps);
    const std::int64_t ms = clock.nowMs() - start;
    return run.upgrade && run.upgrade->outcome == wanted ? ms : -1;
}

struct SkipRatios {
    double same = 0;
    double differs = 0;
};

// upgrade --skip-identical of a device holding the image and of one whose flash is erased
// (differing at block 0), each over a plain upgrade of that device.
bool RunSkipIdentical(const char* code, const QByteArray& header, SkipRatios& ratios) {
    QTemporaryDir dir;
    QByteArray image;
    StepInputs common;
    common.filePath = WriteBenchFile(dir, code, header, image);
    if (common.filePath.isEmpty()) {
        return false;
    }
    common.headerText = header;
    common.deviceTypeCode = QString::fromLatin1(code);
    for (const bool holds : {true, false}) {
        devsim::DeviceOptions options;
        options.kind = common.deviceTypeCode;
        options.faults.wireRate = devsim::WireRate::Line();
        options.faults.delayMs = kDelayMs;
        if (holds) {
            options.flashImage = image;
        }
        devsim::DevsimServer sim(options);
        if (!sim.startPty()) {
            return false;
        }
        // The skipping run first: a plain upgrade would leave the differing device identical.
        const std::int64_t skipping =
            TimedDeviceRun(common, sim, DeviceSteps::ConnectAndUpgradeUnlessSame,
                           holds ? UpgradeOutcome::Identical : UpgradeOutcome::Upgraded);
        const std::int64_t plain =
            TimedDeviceRun(common, sim, DeviceSteps::ConnectAndUpgrade, UpgradeOutcome::Upgraded);
        if (skipping < 0 || plain <= 0) {
            std::fprintf(stderr, "skip-identical %s (%s): a run failed\n", code,
                         holds ? "same" : "differs");
            return false;
        }
        std::printf("skip-identical %s %s: %lld ms, plain upgrade %lld ms\n", code,
                    holds ? "same" : "differs", static_cast<long long>(skipping),
                    static_cast<long long>(plain));
        (holds ? ratios.same : ratios.differs) =
            static_cast<double>(skipping) / static_cast<double>(plain);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool letCpusIdle = app.arguments().contains(QStringLiteral("--let-cpus-idle"));
    const bench::CpusAwake awake(!letCpusIdle);
    // --skip-identical-only: the skip-identical lines alone.
    if (!app.arguments().contains(QStringLiteral("--skip-identical-only"))) {
        Result kind31;
        Result kind80;
        Result tcp31;
        if (!RunKind("31", "QLVXN7    V1", LinkKind::Serial, kind31) ||
            !RunKind("80", "QLVX468-3D V1", LinkKind::Serial, kind80) ||
            !RunKind("31", "QLVXN7    V1", LinkKind::Tcp, tcp31)) {
            return 1;
        }
        const double cpu = 100.0 * (kind31.cpuSeconds + kind80.cpuSeconds) /
                           (kind31.wallSeconds + kind80.wallSeconds);
        std::printf("upgrade 31: %.2fx floor, 80: %.2fx floor; cpu %.1f %%\n", kind31.ratio,
                    kind80.ratio, cpu);
        std::printf("upgrade 31 over tcp: %.2fx floor; cpu %.1f %%\n", tcp31.ratio,
                    100.0 * tcp31.cpuSeconds / tcp31.wallSeconds);
    }
    std::printf("%d idle-class threads kept the CPUs out of idle (--let-cpus-idle: none)\n",
                awake.threads());
    for (const auto& [code, header] : {std::pair{"31", QByteArray("QLVXN7    V1")},
                                       std::pair{"80", QByteArray("QLVX468-3D V1")}}) {
        SkipRatios skip;
        if (!RunSkipIdentical(code, header, skip)) {
            return 1;
        }
        std::printf("skip-identical %s: same %.2fx upgrade, differs %.2fx upgrade\n", code,
                    skip.same, skip.differs);
    }
    return 0;
}
