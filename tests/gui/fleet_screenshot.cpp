// Shows the several-devices window in one language and saves what the screen shows of it as a
// PNG; with a device count, in the middle of a run of that many simulated readers, one per pty,
// each named after a door; with a size, at the window's smallest size or at WIDTHxHEIGHT; with
// "verify", after Verify of three readers: one holding the file, one differing at block 2, one
// that never answers.
// Usage: fleet_screenshot LANGUAGE_NAME OUTPUT.png [verify|DEVICES [smallest|WIDTHxHEIGHT]]
// (English, ChineseGB, ChineseBIG5)
#include "app/station_settings.h"
#include "devsim_server.h"
#include "report/daily_report.h"
#include "report/report_file.h"
#include "station/text_table.h"
#include "window/station_windows.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

QByteArray Image(int blocks) {
    QByteArray image;
    for (int index = 0; index < blocks * 64; ++index) {
        image.append(static_cast<char>(index * 7));
    }
    return image;
}

bool WriteFirmware(const QString& path, int blocks) {
    const QByteArray bytes = QByteArray("QLVXN7    V2.04").leftJustified(16, '\0') + Image(blocks);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 3 || args.size() > 5) {
        std::fputs("usage: fleet_screenshot LANGUAGE_NAME OUTPUT.png [verify|DEVICES "
                   "[smallest|WIDTHxHEIGHT]]\n",
                   stderr);
        return 2;
    }
    const bool verify = args.size() == 4 && args.at(3) == u"verify";
    const int devices = verify ? 3 : args.size() >= 4 ? args.at(3).toInt() : 0;
    const QString size = args.size() == 5 ? args.at(4) : QString();
    QTemporaryDir dir;
    uprovia::StationSettings settings(dir.filePath(QStringLiteral("Uprovia.conf")));
    const int language = uprovia::LanguageIndexFromName(args.at(1));
    uprovia::ReportFile report;
    QString problem;
    uprovia::OpenReportMakingFolder(
        report, uprovia::DailyReportPath(dir.path(), QDate::currentDate()), &problem);
    StationWindows windows(settings, {}, report.isOpen() ? &report : nullptr);
    TfrmFleet& fleet = windows.fleet();
    fleet.setLanguage(language);
    fleet.setToneHook([](int, int) {});

    const QString firmware = dir.filePath(QStringLiteral("QLVXN7-2.04.QLB"));
    const int blocks = verify ? 40 : 300;
    WriteFirmware(firmware, blocks);
    fleet.selectFile(firmware);
    std::vector<std::unique_ptr<uprovia::devsim::DevsimServer>> sims;
    std::vector<uprovia::TargetRow> rows;
    for (int index = 0; index < devices; ++index) {
        uprovia::devsim::DeviceOptions options;
        options.kind = QStringLiteral("31");
        options.faults.wireRate = uprovia::devsim::WireRate::Line();
        options.faults.silent = index == (verify ? 2 : 5); // one that never answers: a failure
        if (verify && index < 2) {
            options.flashImage = Image(blocks);
            if (index == 1) {
                options.flashImage[2 * 64 + 5] = '\x5A'; // differs at block 2
            }
        }
        sims.push_back(std::make_unique<uprovia::devsim::DevsimServer>(options));
        sims.back()->startPty();
        rows.push_back({.kind = uprovia::LinkKind::Serial,
                        .link = sims.back()->slavePath(),
                        .ids = QStringLiteral("1"),
                        .line = QStringLiteral("19200,e,8,1"),
                        .name = QStringLiteral("Door %1").arg(121 + index)});
    }
    if (devices == 0) {
        rows = {{.kind = uprovia::LinkKind::Serial,
                 .link = QStringLiteral("/dev/ttyUSB0"),
                 .ids = QStringLiteral("1"),
                 .line = QStringLiteral("19200,e,8,1")},
                {.kind = uprovia::LinkKind::Tcp,
                 .link = QStringLiteral("10.0.0.5:5003"),
                 .ids = QStringLiteral("1"),
                 .line = {}},
                {.kind = uprovia::LinkKind::Serial,
                 .link = QStringLiteral("/dev/ttyUSB1"),
                 .ids = QStringLiteral("1,2"),
                 .line = QStringLiteral("19200,e,8,1")}};
    }
    fleet.setTargetRows(rows);
    // The rollout's fields as a site's run would have them (no canary: all eight run at once).
    fleet.setRolloutFields({.maxFailed = devices == 0 ? QStringLiteral("10%") : QString(),
                            .canary = devices == 0 ? QStringLiteral("2") : QString(),
                            .label = QStringLiteral("site 12, hall B")});
    if (size == QLatin1String("smallest")) {
        fleet.resize(fleet.minimumSizeHint());
    } else if (const QStringList sides = size.split(u'x'); sides.size() == 2) {
        fleet.resize(sides[0].toInt(), sides[1].toInt());
    } else {
        fleet.resize(fleet.minimumWidth() + 40, fleet.height()); // the first size it opens at
    }
    fleet.show();

    int result = 1;
    auto grab = [&] {
        const QPixmap shot = fleet.screen()->grabWindow(fleet.winId());
        result = shot.save(args.at(2)) ? 0 : 1;
        fleet.setRunHooks({}, [] { QApplication::quit(); });
        if (fleet.running()) {
            fleet.findChild<QPushButton*>(QStringLiteral("btnStop"))->click();
            if (auto* box = fleet.findChild<QMessageBox*>(QStringLiteral("stopBox"))) {
                box->findChild<QPushButton*>(QStringLiteral("btnStopNow"))->click();
            }
        } else {
            QApplication::quit();
        }
    };
    if (devices == 0) {
        QTimer::singleShot(600, &fleet, grab);
    } else if (verify) {
        fleet.setRunHooks({}, [&] { QTimer::singleShot(300, &fleet, grab); });
        QTimer::singleShot(300, &fleet, [&] {
            fleet.findChild<QPushButton*>(QStringLiteral("btnVerify"))->click();
        });
    } else {
        QTimer::singleShot(300, &fleet, [&] {
            fleet.findChild<QPushButton*>(QStringLiteral("btnStart"))->click();
        });
        // Half-way: the fastest device is past the middle of programming.
        auto* poll = new QTimer(&fleet);
        QObject::connect(poll, &QTimer::timeout, &fleet, [&, poll] {
            for (const uprovia::DeviceProgress& progress : fleet.progress()) {
                if (progress.phase == uprovia::DevicePhase::Verifying &&
                    progress.position * 3 > progress.maximum) {
                    poll->stop();
                    grab();
                    return;
                }
            }
        });
        poll->start(50);
    }
    QApplication::exec();
    return result;
}
