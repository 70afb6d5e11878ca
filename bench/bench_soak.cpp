// Many connect-and-upgrade cycles in one process, the way an operator runs them through the
// window: the real window on Qt's offscreen platform, its buttons clicked, its step thread, its
// tones, against the simulated device on a pseudo-terminal. What grows from one cycle to the
// next would grow on a station left running all day: resident memory, open descriptors and
// threads are compared after a warm-up cycle and after the soak. The simulator runs as a
// program of its own, so what it records of every frame is not counted as the station's.
#include "app/station_settings.h"
#include "window/caption_panel.h"
#include "window/frm_module.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kDefaultCycles = 100;
constexpr int kStepLimitMs = 60000;

struct ProcessUse {
    long rssKiB = 0;
    long fds = 0;
    long threads = 0;
};

long StatusField(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

ProcessUse MeasureProcess() {
    const auto entries = QDir::Filter::AllEntries | QDir::Filter::NoDotAndDotDot;
    return {StatusField("VmRSS"),
            static_cast<long>(QDir(QStringLiteral("/proc/self/fd")).entryList(entries).size()),
            StatusField("Threads")};
}

QString Signed(long value) {
    return (value >= 0 ? QStringLiteral("+") : QString()) + QString::number(value);
}

// A kind "40" reader (the shortest connect of the serial readers): three 64-byte blocks and a
// partial fourth.
QByteArray FirmwareFile() {
    QByteArray image(64 * 3 + 5, '\0');
    QRandomGenerator generator(40);
    for (char& byte : image) {
        byte = static_cast<char>(generator.bounded(256));
    }
    return QByteArray("QLVXJ7-CX 1.0").leftJustified(16, '\0') + image;
}

// Clicks a step's button and runs the window's event loop until the step has ended.
bool RunStep(TfrmModule& window, const char* button) {
    QEventLoop loop;
    bool finished = false;
    window.setStepFinishedHook([&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(kStepLimitMs, &loop, &QEventLoop::quit);
    window.findChild<QPushButton*>(QString::fromLatin1(button))->click();
    if (!finished) {
        loop.exec();
    }
    window.setStepFinishedHook({});
    return finished;
}

void CloseMessageBoxes() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(top); box != nullptr && box->isVisible()) {
            box->accept();
        }
    }
}

// The simulated device as a child process on a pseudo-terminal; the flash lands in imageOut
// each time the device is told to run.
class DeviceProcess {
public:
    bool start(const QString& imageOut) {
        imageOut_ = imageOut;
        const QString program =
            QCoreApplication::applicationDirPath() + QStringLiteral("/uprovia-devsim");
        process_.start(program, {QStringLiteral("--kind"), QStringLiteral("40"),
                                 QStringLiteral("--image-out"), imageOut});
        // The first line names the pty once the device listens.
        while (process_.waitForReadyRead(5000)) {
            if (process_.canReadLine()) {
                const QByteArray line = process_.readLine().trimmed();
                if (line.startsWith("pty ")) {
                    slavePath_ = QString::fromLocal8Bit(line.mid(4));
                    return true;
                }
            }
        }
        std::fprintf(stderr, "%s did not start\n", qPrintable(program));
        return false;
    }
    ~DeviceProcess() {
        process_.terminate();
        process_.waitForFinished(3000);
    }
    QString slavePath() const { return slavePath_; }
    QByteArray takeFlash() {
        QFile file(imageOut_);
        QByteArray flash = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        file.remove();
        return flash;
    }

private:
    QProcess process_;
    QString imageOut_;
    QString slavePath_;
};

QString Status(TfrmModule& window) {
    return window.findChild<CaptionPanel*>(QStringLiteral("pnMsg"))->text();
}

// One connect and one upgrade; false (with a word on stderr) when either did not end well.
bool Cycle(TfrmModule& window, DeviceProcess& device, const QByteArray& image) {
    if (!RunStep(window, "btnConnect") || Status(window) != u"Connect device ok.") {
        std::fprintf(stderr, "connect ended \"%s\"\n", qPrintable(Status(window)));
        return false;
    }
    if (!RunStep(window, "btnAuto") || Status(window) != u"Upgrade ok.") {
        std::fprintf(stderr, "upgrade ended \"%s\"\n", qPrintable(Status(window)));
        return false;
    }
    if (device.takeFlash().left(image.size()) != image) {
        std::fprintf(stderr, "the device's flash differs from the image\n");
        return false;
    }
    CloseMessageBoxes();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Connect-and-upgrade soak through the window"));
    parser.addHelpOption();
    const QCommandLineOption cyclesOption(QStringLiteral("cycles"),
                                          QStringLiteral("Cycles after the warm-up (100)."),
                                          QStringLiteral("N"), QString::number(kDefaultCycles));
    parser.addOption(cyclesOption);
    parser.process(app);
    const int cycles = parser.value(cyclesOption).toInt();

    QTemporaryDir dir;
    const QString firmwarePath = dir.filePath(QStringLiteral("soak.QLB"));
    const QByteArray file = FirmwareFile();
    const QByteArray image = file.mid(16);
    QFile firmware(firmwarePath);
    if (!firmware.open(QIODevice::WriteOnly) || firmware.write(file) != file.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(firmwarePath));
        return 1;
    }
    firmware.close();

    DeviceProcess device;
    if (!device.start(dir.filePath(QStringLiteral("flash.bin")))) {
        return 1;
    }

    uprovia::StationSettings settings(dir.filePath(QStringLiteral("Uprovia.conf")));
    TfrmModule window(settings, {device.slavePath(), {}});
    window.setFileChooser([firmwarePath](const QString&) { return firmwarePath; });
    window.show();
    window.findChild<QPushButton*>(QStringLiteral("btnSelect"))->click();

    // The first cycle loads what the process keeps for good (plugins, fonts, audio, thread
    // pools); growth is counted from after it.
    if (!Cycle(window, device, image)) {
        return 1;
    }
    const ProcessUse before = MeasureProcess();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        if (!Cycle(window, device, image)) {
            std::fprintf(stderr, "cycle %d failed\n", cycle);
            return 1;
        }
        if (cycle % 10 == 0) {
            const ProcessUse now = MeasureProcess();
            std::printf("after %3d: rss %ld KiB, fds %ld, threads %ld\n", cycle, now.rssKiB,
                        now.fds, now.threads);
            std::fflush(stdout);
        }
    }
    const ProcessUse after = MeasureProcess();
    std::printf("%s\n",
                qPrintable(QStringLiteral("soak %1 upgrades: rss %2 KiB, fds %3, threads %4")
                               .arg(cycles)
                               .arg(Signed(after.rssKiB - before.rssKiB))
                               .arg(Signed(after.fds - before.fds))
                               .arg(Signed(after.threads - before.threads))));
    return 0;
}
