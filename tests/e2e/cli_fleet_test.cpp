// uprovia-cli upgrade with several targets, run as a program against simulated devices on
// pseudo-terminals and loopback TCP: lines in parallel, the summary, the exit code, the list of
// failed targets, the report, the refusals that leave every device untouched, and Ctrl-C.
#include "cli_fleet_fixture.h"
#include "local_users.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

namespace uprovia {
namespace {

using testing::CliRun;
using testing::FinalRecords;
using testing::JsonEvents;
using testing::RunCli;
using testing::RunningCli;

// Three kind-31 devices, each on its own pty at the line's real pace, are upgraded in one run with
// --json and --report. The checks then cover the event stream, the summary, each device's flash,
// the overlap of the three lines in time, and the records in the report.
TEST_F(CliFleet, ThreePtysRunTogetherAndEveryEventNamesItsTarget) {
    StartDevices("31", 3, false);
    // The report sits in the fixture's temporary directory, so each test starts with no report and
    // reads only what its own runs appended.
    const QString report = dir.filePath(QStringLiteral("report.jsonl"));
    // Ports() adds one --port pair per device in the order the devices were started. The summary's
    // devices array is therefore expected in sims order below. The image is 64 * 6 = 384 bytes.
    const CliRun run =
        RunCli(QStringList{QStringLiteral("upgrade"), Firmware("QLVXN7    V1", 64 * 6),
                           QStringLiteral("--json"), QStringLiteral("--report"), report} +
               Ports());
    // stdout and stderr are printed only when the check fails, so a failing run shows what the
    // program said.
    ASSERT_EQ(run.exitCode, 0) << run.out.constData() << run.err.constData();

    // JsonEvents splits stdout into one JSON object per event; the summary is expected as the last
    // object.
    const QList<QJsonObject> events = JsonEvents(run.out);
    ASSERT_FALSE(events.isEmpty());
    QSet<QString> targets;
    // The bound index + 1 < size leaves out the last event, the summary, which names no single
    // target. Every other event must carry a non-empty target. Across three devices the distinct
    // targets must then come to exactly 3.
    for (qsizetype index = 0; index + 1 < events.size(); ++index) {
        const QString target = events[index].value(QStringLiteral("target")).toString();
        EXPECT_FALSE(target.isEmpty()) << QJsonDocument(events[index]).toJson().constData();
        targets.insert(target);
    }
    EXPECT_EQ(targets.size(), 3);
    // The summary is checked both for its event name and for its counts, so a last event of
    // another kind fails here.
    const QJsonObject summary = events.last();
    EXPECT_EQ(summary.value(QStringLiteral("event")).toString(), QStringLiteral("summary"));
    EXPECT_EQ(summary.value(QStringLiteral("upgraded")).toInt(), 3);
    // toInt(-1) makes a missing "exit" read as -1, not 0, so a summary without the field fails the
    // check.
    EXPECT_EQ(summary.value(QStringLiteral("exit")).toInt(-1), 0);
    const QJsonArray devices = summary.value(QStringLiteral("devices")).toArray();
    // The summary must have exactly one entry per target; ASSERT stops the test here so that
    // devices[index] below cannot run past the end.
    ASSERT_EQ(devices.size(), 3);
    for (int index = 0; index < 3; ++index) {
        const QJsonObject device = devices[index].toObject();
        // The target text pairs the pty path with id=1, though the run gave no --id option.
        EXPECT_EQ(device.value(QStringLiteral("target")).toString(),
                  QStringLiteral("port=%1 id=1").arg(sims[index]->slavePath()));
        EXPECT_EQ(device.value(QStringLiteral("text")).toString(), QStringLiteral("Upgrade ok."));
        // flash() may hold more than the image, so only its first image.size() bytes are compared.
        EXPECT_EQ(sims[index]->flash().left(image.size()), image);
        // started() is true once the device was told to run its firmware; after a good upgrade
        // that is the new image.
        EXPECT_TRUE(sims[index]->started());
    }

    // Lines in parallel: every device had heard its first request before any was told to run.
    double lastFirstRequest = 0;
    // 1e12 ms stands as "no run request seen yet". If no device ever received an "X" frame,
    // firstRun keeps this value and the check at the end holds on its own.
    double firstRun = 1e12;
    for (const auto& sim : sims) {
        // frames() holds the simulator's log of frames, in both directions, each with its time in
        // milliseconds.
        const QList<devsim::FrameRecord> frames = sim->frames();
        ASSERT_FALSE(frames.isEmpty());
        // This keeps the latest of the three devices' first frames.
        lastFirstRequest = std::max(lastFirstRequest, frames.first().timeMs);
        for (const devsim::FrameRecord& frame : frames) {
            // Only frames the device received count. The first received frame whose text is "X" is
            // that device's run request, and the loop stops there.
            if (frame.received && frame.text == "X") {
                firstRun = std::min(firstRun, frame.timeMs);
                break;
            }
        }
    }
    // For example, if the first frames come at 5, 7 and 9 ms and the earliest "X" at 400 ms, then
    // 9 < 400 holds. A runner that finished one line before it opened the next would put some
    // first request after an "X" and fail.
    EXPECT_LT(lastFirstRequest, firstRun);

    QFile records(report);
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    // FinalRecords is expected to give one record per device here, three records for three
    // devices.
    const QList<QJsonObject> lines = FinalRecords(records.readAll());
    ASSERT_EQ(lines.size(), 3);
    for (const QJsonObject& record : lines) {
        // The report's file_sha256 must equal the lowercase hex SHA-256 of fw.QLB as it is on disk
        // now. toLatin1 makes both sides byte arrays for the comparison.
        EXPECT_EQ(record.value(QStringLiteral("file_sha256")).toString().toLatin1(), FileSha256());
        // Every device upgraded in these tests records row 23; the other rows appear under the
        // failures below.
        EXPECT_EQ(record.value(QStringLiteral("row")).toInt(), 23);
        // A 384-byte image sent in 64-byte blocks gives 6 blocks.
        EXPECT_EQ(record.value(QStringLiteral("blocks_sent")).toInt(), 6);
    }
}

// The exit code is that of the first target, in the order given, that was not upgraded,
// whichever failure came first in time: the second device stays silent (its connect takes
// seconds to give up), the third fails its verify sooner.
TEST_F(CliFleet, FailuresAreSummedUpAndListedForARerun) {
    // Device 0 is left as it is, device 1 never answers, and device 2 gets the corrupt setting
    // {1}. So one target succeeds and the two others fail in different ways and at different
    // times.
    StartDevices("31", 3, false, [](int index, devsim::DeviceOptions& options) {
        if (index == 1) {
            options.faults.silent = true;
        } else if (index == 2) {
            options.faults.corrupt = {1};
        }
    });
    // The report and the failed-targets list both go into the temporary directory, so they can be
    // read back after the run.
    const QString report = dir.filePath(QStringLiteral("report.jsonl"));
    const QString failedOut = dir.filePath(QStringLiteral("failed.txt"));
    // There is no --json here. stdout therefore holds the plain summary table checked below, and
    // stderr holds one line per target.
    const CliRun run = RunCli(
        QStringList{QStringLiteral("upgrade"), Firmware("QLVXN7    V1", 64 * 4),
                    QStringLiteral("--report"), report, QStringLiteral("--failed-out"), failedOut} +
        Ports());
    // Exit 4 comes from sims[1], the first target in the given order that was not upgraded.
    // sims[2]'s verify failure came sooner in time but is later in the order.
    EXPECT_EQ(run.exitCode, 4) << run.out.constData() << run.err.constData();

    // The summary table: a heading, one row per target not upgraded, in the order given, then
    // the number upgraded.
    const QList<QByteArray> table = run.out.trimmed().split('\n');
    // If there are not exactly four lines the test stops, because table[1] to table[3] are read
    // below.
    ASSERT_EQ(table.size(), 4) << run.out.constData();
    EXPECT_TRUE(table[0].startsWith("target")) << table[0].constData();
    // results is indexed by device. Entry 0 is used only in the stderr check, because an upgraded
    // target has no row in the table.
    const char* results[] = {"Upgrade ok.", "Connect device error!", "Verify error!"};
    // Device 0 has no row, so table rows 1 and 2 line up with sims[1] and sims[2], and the same
    // index serves both.
    for (int index = 1; index < 3; ++index) {
        EXPECT_TRUE(table[index].startsWith(sims[index]->slavePath().toUtf8()));
        EXPECT_TRUE(table[index].contains(results[index])) << table[index].constData();
    }
    EXPECT_EQ(table[3], "1 of 3 upgraded");
    // stderr has a line for every target, the upgraded one included, of the form "<pty path> ID 1:
    // <result text>".
    for (int index = 0; index < 3; ++index) {
        EXPECT_TRUE(
            run.err.contains(sims[index]->slavePath().toUtf8() + " ID 1: " + results[index]))
            << run.err.constData();
    }

    QFile failed(failedOut);
    ASSERT_TRUE(failed.open(QIODevice::ReadOnly));
    // listed holds comment lines and target lines; the checks below look for whole fields in it.
    const QByteArray listed = failed.readAll();
    // The space after the path makes this match a target field and not a prefix. Without it,
    // /dev/pts/1 would also match a line for /dev/pts/10.
    EXPECT_FALSE(listed.contains(sims[0]->slavePath().toUtf8() + ' '));
    // Each result (its text, then its detail) on the line above its target.
    for (int index : {1, 2}) {
        // Each failed target is preceded by a comment line that starts with "# result: " and its
        // result text.
        const QByteArray result = QByteArray("# result: ") + results[index];
        // indexOf gives -1 when the comment is missing; the ASSERT below stops there before at is
        // used.
        const qsizetype at = listed.indexOf(result);
        ASSERT_GE(at, 0) << listed.constData();
        // next is the offset just after the comment line's newline, where the target line is
        // expected to start.
        const qsizetype next = listed.indexOf('\n', at) + 1;
        // The target line spells out the line settings 19200,e,8,1, though the run gave no --line
        // option. A rerun of the list therefore uses the same settings.
        EXPECT_TRUE(listed.mid(next).startsWith("port=" + sims[index]->slavePath().toUtf8() +
                                                " id=1 line=19200,e,8,1\n"))
            << listed.constData();
    }

    // The list reads back as targets: a rerun of it reaches only the failed devices.
    const int heardBefore = static_cast<int>(sims[0]->frames().size());
    // The rerun gives no --port: its only targets come from the failed list, so only sims[1] and
    // sims[2] can be reached.
    const CliRun rerun = RunCli({QStringLiteral("upgrade"), dir.filePath(QStringLiteral("fw.QLB")),
                                 QStringLiteral("--targets"), failedOut, QStringLiteral("--json")});
    // The verify failure left its device erased, so the list names it first, and the rerun
    // ends with its code.
    EXPECT_EQ(rerun.exitCode, 8) << rerun.out.constData() << rerun.err.constData();
    // The two listed targets become the rerun's two devices.
    EXPECT_EQ(Summary(rerun).value(QStringLiteral("devices")).toArray().size(), 2);
    // An unchanged count shows that the rerun sent nothing to the device that was already
    // upgraded.
    EXPECT_EQ(sims[0]->frames().size(), heardBefore);

    // The rerun gave no --report, so the report still holds only the first run's three final
    // records.
    QFile records(report);
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    const QList<QJsonObject> lines = FinalRecords(records.readAll());
    ASSERT_EQ(lines.size(), 3);
    // The records are keyed by address, which for a pty target is its slave path. QMap::value
    // gives 0 for an address with no record, so a missing record fails its check.
    QMap<QString, int> rows;
    for (const QJsonObject& record : lines) {
        EXPECT_EQ(record.value(QStringLiteral("file_sha256")).toString().toLatin1(), FileSha256());
        rows.insert(record.value(QStringLiteral("address")).toString(),
                    record.value(QStringLiteral("row")).toInt());
    }
    // Each end leaves its own row value: 23 for the upgraded device, 13 for the silent one and 20
    // for the verify failure.
    EXPECT_EQ(rows.value(sims[0]->slavePath()), 23);
    EXPECT_EQ(rows.value(sims[1]->slavePath()), 13);
    EXPECT_EQ(rows.value(sims[2]->slavePath()), 20);
}

// Devices named in the targets file are named in their result events, the summary and their
// records.
TEST_F(CliFleet, TargetsFileOfTcpAddressesWithNames) {
    // There are two kind-13 devices over loopback TCP, with ids 7 and 8 given by their index. The
    // targets file must then carry matching ids.
    StartDevices("13", 2, true,
                 [](int index, devsim::DeviceOptions& options) { options.id = 7 + index; });
    // The targets text holds a comment line and a name that is not quoted, with a space and a
    // comma in it. It also holds a quoted name with '#' inside, followed by a trailing comment.
    // The expected names show that the unquoted name runs to the end of its line, and that '#'
    // inside quotes is kept while "# by name" after them is dropped.
    const QString targets = WriteText(
        "targets.txt", QStringLiteral("# two controllers on the LAN\n"
                                      "tcp=127.0.0.1:%1 id=7 name=Door 121, east\n"
                                      "tcp=localhost:%2 id=8 name=\"Lobby #2\"  # by name\n")
                           .arg(sims[0]->port())
                           .arg(sims[1]->port()));
    const QString report = dir.filePath(QStringLiteral("report.jsonl"));
    // The image is 256 * 3 = 768 bytes.
    const CliRun run = RunCli({QStringLiteral("upgrade"), Firmware("QL300GA2   V1", 256 * 3),
                               QStringLiteral("--targets"), targets, QStringLiteral("--json"),
                               QStringLiteral("--report"), report});
    ASSERT_EQ(run.exitCode, 0) << run.out.constData() << run.err.constData();
    EXPECT_EQ(Summary(run).value(QStringLiteral("upgraded")).toInt(), 2);
    for (const auto& sim : sims) {
        EXPECT_EQ(sim->flash().left(image.size()), image);
        EXPECT_TRUE(sim->started());
    }
    // The expected names are already in sorted order.
    const QStringList names{QStringLiteral("Door 121, east"), QStringLiteral("Lobby #2")};
    QStringList named;
    for (const QJsonObject& event : JsonEvents(run.out)) {
        if (event.value(QStringLiteral("event")).toString() == QLatin1String("result")) {
            named << event.value(QStringLiteral("name")).toString();
        }
    }
    // Result events need not come in the given order, so the names from them are sorted before
    // they are compared.
    named.sort();
    EXPECT_EQ(named, names);
    QStringList summarised;
    // The summary keeps the given order, which here is also the sorted order, so this list is
    // compared unsorted.
    for (const QJsonValue device : Summary(run).value(QStringLiteral("devices")).toArray()) {
        summarised << device.toObject().value(QStringLiteral("name")).toString();
    }
    EXPECT_EQ(summarised, names);
    QFile records(report);
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    QStringList recorded;
    // JsonEvents reads every line of the report, so the in-progress records written before each
    // first erase are read too.
    for (const QJsonObject& record : JsonEvents(records.readAll())) {
        // The record before a device's first erase names it as the record of its end does.
        if (record.value(QStringLiteral("outcome")).toString() == QStringLiteral("in-progress")) {
            EXPECT_TRUE(names.contains(record.value(QStringLiteral("name")).toString()));
            continue;
        }
        recorded << record.value(QStringLiteral("name")).toString();
    }
    recorded.sort();
    EXPECT_EQ(recorded, names);
}

// A wrong model is sent back to its old firmware; a device whose flash was touched leads the
// rerun list; the summary counts each end, and every record names the device's state, the run
// and the operator's label.
TEST_F(CliFleet, EveryDeviceEndsInAKnownStateAndTheRunIsCounted) {
    // Device 1 reports the model "QLOTHER" and device 2 gets the corrupt setting {1}. With device
    // 0 upgraded, the three devices end in three different states.
    StartDevices("13", 3, true, [](int index, devsim::DeviceOptions& options) {
        if (index == 1) {
            options.model = "QLOTHER";
        } else if (index == 2) {
            options.faults.corrupt = {1};
        }
    });
    const QString report = dir.filePath(QStringLiteral("report.jsonl"));
    const QString failedOut = dir.filePath(QStringLiteral("failed.txt"));
    // The label "site 12" has a space in it and must reach the summary and every record unchanged.
    QStringList arguments{QStringLiteral("upgrade"),
                          Firmware("QL300GA2   V1", 256 * 3),
                          QStringLiteral("--json"),
                          QStringLiteral("--report"),
                          report,
                          QStringLiteral("--failed-out"),
                          failedOut,
                          QStringLiteral("--label"),
                          QStringLiteral("site 12")};
    // The targets are given only by --tcp, in sims order, so summary index and sims index line up.
    for (const auto& sim : sims) {
        arguments << QStringLiteral("--tcp") << QStringLiteral("127.0.0.1:%1").arg(sim->port());
    }
    const CliRun run = RunCli(arguments);
    // Exit 5 comes from sims[1], the wrong model, which is the first target in the order given
    // that was not upgraded.
    EXPECT_EQ(run.exitCode, 5) << run.out.constData() << run.err.constData();

    EXPECT_TRUE(sims[1]->started()) << "the wrong model was told to run its old firmware";
    EXPECT_FALSE(sims[1]->inLoader());
    EXPECT_NE(sims[1]->flash().left(image.size()), image);
    // The verify failure leaves device 2 in its loader, where the rerun list below expects it.
    EXPECT_TRUE(sims[2]->inLoader());

    // The states are listed by device: the upgraded device is running-new, the wrong model is
    // released, and the corrupt device is in-loader-erased.
    const QStringList states = {QStringLiteral("running-new"), QStringLiteral("released"),
                                QStringLiteral("in-loader-erased")};
    const QJsonObject summary = Summary(run);
    const QString runId = summary.value(QStringLiteral("run_id")).toString();
    // QUuid::fromString gives a null uuid for text it cannot parse, so a missing or malformed
    // run_id fails here.
    EXPECT_FALSE(QUuid::fromString(runId).isNull()) << runId.toStdString();
    EXPECT_EQ(summary.value(QStringLiteral("label")).toString(), QStringLiteral("site 12"));
    // failed = 2 covers both devices that were not upgraded, and released = 1 is the wrong-model
    // device among them. upgraded + failed + not_run + skipped makes up the 3 targets, and
    // released is counted apart from that sum.
    const QMap<QString, int> counts = {
        {QStringLiteral("upgraded"), 1}, {QStringLiteral("failed"), 2},
        {QStringLiteral("not_run"), 0},  {QStringLiteral("skipped"), 0},
        {QStringLiteral("released"), 1}, {QStringLiteral("records_lost"), 0}};
    for (auto count = counts.cbegin(); count != counts.cend(); ++count) {
        // toInt(-1) makes a missing key read as -1, so even the keys expected to be 0 must be
        // present.
        EXPECT_EQ(summary.value(count.key()).toInt(-1), count.value()) << count.key().toStdString();
    }
    EXPECT_EQ(summary.value(QStringLiteral("verdict")).toString(), QStringLiteral("failed"));
    // QJsonObject::value gives Undefined for a missing key, and isNull is false for Undefined. So
    // stopped_by must be present as an explicit JSON null.
    EXPECT_TRUE(summary.value(QStringLiteral("stopped_by")).isNull()) << "nothing was held back";
    const QStringList outcomes = {QStringLiteral("upgraded"), QStringLiteral("wrong-model"),
                                  QStringLiteral("verify-failed")};
    const QJsonArray devices = summary.value(QStringLiteral("devices")).toArray();
    ASSERT_EQ(devices.size(), 3);
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(devices[index].toObject().value(QStringLiteral("device_state")).toString(),
                  states[index]);
        EXPECT_EQ(devices[index].toObject().value(QStringLiteral("outcome")).toString(),
                  outcomes[index]);
    }
    // Each result event says the same outcome as the summary.
    for (const QJsonObject& event : JsonEvents(run.out)) {
        if (event.value(QStringLiteral("event")).toString() != QStringLiteral("result")) {
            continue;
        }
        const QString target = event.value(QStringLiteral("target")).toString();
        for (const QJsonValue device : devices) {
            if (device.toObject().value(QStringLiteral("target")).toString() == target) {
                EXPECT_EQ(event.value(QStringLiteral("outcome")),
                          device.toObject().value(QStringLiteral("outcome")))
                    << target.toStdString();
            }
        }
    }

    QFile records(report);
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    const QList<QJsonObject> lines = FinalRecords(records.readAll());
    ASSERT_EQ(lines.size(), 3);
    // Each record is mapped to its simulator by the ":<port>" ending of its address. The colon
    // keeps port 5000 from matching an address that ends in 15000.
    for (const QJsonObject& record : lines) {
        const int index =
            static_cast<int>(std::find_if(sims.begin(), sims.end(),
                                          [&](const auto& sim) {
                                              return record.value(QStringLiteral("address"))
                                                  .toString()
                                                  .endsWith(QStringLiteral(":%1").arg(sim->port()));
                                          }) -
                             sims.begin());
        // find_if gives sims.end() when no port matches, which makes index 3; the ASSERT stops
        // there before states[index] would be read out of range.
        ASSERT_LT(index, 3);
        EXPECT_EQ(record.value(QStringLiteral("device_state")).toString(), states[index]);
        EXPECT_EQ(record.value(QStringLiteral("outcome")).toString(), outcomes[index]);
        // station must be filled in, though its value is not checked.
        EXPECT_FALSE(record.value(QStringLiteral("station")).toString().isEmpty());
        EXPECT_EQ(record.value(QStringLiteral("run_id")).toString(), runId);
        EXPECT_EQ(record.value(QStringLiteral("label")).toString(), QStringLiteral("site 12"));
    }

    // The erased device leads the rerun list, though it was given after the released one.
    QFile failed(failedOut);
    ASSERT_TRUE(failed.open(QIODevice::ReadOnly));
    QList<QByteArray> listed;
    // Comment lines (the "# result:" lines) and empty lines are dropped, so only target lines
    // remain.
    for (const QByteArray& line : failed.readAll().split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#')) {
            listed.append(line);
        }
    }
    // Only the two devices that were not upgraded are listed.
    ASSERT_EQ(listed.size(), 2);
    // sims[2], the erased device, comes first although it was given after sims[1]. That is why its
    // code, not sims[1]'s, ends a rerun of the list.
    EXPECT_TRUE(listed[0].contains(QByteArray::number(sims[2]->port()))) << listed[0].constData();
    EXPECT_TRUE(listed[1].contains(QByteArray::number(sims[1]->port()))) << listed[1].constData();
}

// Each RefusalCase is one bad command line for CliFleetRefusal. It gives the device kind and
// firmware header, optional targets-file text, extra options, and the text stderr must contain.
// fill also puts the temporary directory in place of %D in all three texts.
struct RefusalCase {
    // name is also the generated test name and what PrintTo prints. It must therefore be unique
    // among the cases and use only letters, digits and underscores, as gtest requires of parameter
    // names.
    const char* name;
    const char* code;
    const char* header;
    QString targets;     // the targets file; %1 and %2 are the two ptys, %3 a TCP port
    QStringList options; // more options; %1 the first pty
    const char* message; // on stderr
};

// With this overload gtest prints a case by its name in failure messages, instead of dumping its
// raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

// The fixture joins CliFleet's devices and helpers to a RefusalCase parameter.
class CliFleetRefusal : public CliFleet, public ::testing::WithParamInterface<RefusalCase> {};

// Whatever is wrong with the targets, no device hears anything.
TEST_P(CliFleetRefusal, UsageErrorBeforeAnyDeviceIsTouched) {
    const RefusalCase& c = GetParam();
    // Two devices are started on ptys, so %1 and %2 are live paths.
    StartDevices(c.code, 2, false);
    // sims[0] is also started on TCP, so %3 names a live port. A refusal must leave it unheard by
    // both ways in.
    ASSERT_TRUE(sims[0]->startTcp(0));
    // fill works on its by-value copy. QString::replace is used instead of arg because the texts
    // hold %D, which arg does not know, and may use %1 more than once.
    const auto fill = [&](QString text) {
        return text.replace(QStringLiteral("%1"), sims[0]->slavePath())
            .replace(QStringLiteral("%2"), sims[1]->slavePath())
            .replace(QStringLiteral("%3"), QString::number(sims[0]->port()))
            .replace(QStringLiteral("%D"), dir.path());
    };
    // The firmware is a 256-byte image with the case's header.
    QStringList arguments{QStringLiteral("upgrade"), Firmware(c.header, 256)};
    if (!c.targets.isEmpty()) {
        // The list is written only when the case has targets text; an empty text means no file at
        // all.
        const QString list = WriteText("list.txt", fill(c.targets));
        // When the options already hold --targets "%D/list.txt", the file is written but not added
        // again. The option then keeps its place among the others, and the case with the file
        // given after the command line depends on that order for its message.
        if (!c.options.contains(QStringLiteral("--targets"))) { // else where the options have it
            arguments << QStringLiteral("--targets") << list;
        }
    }
    // Every option passes through fill, so placeholders may stand in any option value.
    for (const QString& option : c.options) {
        arguments << fill(option);
    }
    const CliRun run = RunCli(arguments);
    // Every usage error ends with exit code 2.
    EXPECT_EQ(run.exitCode, 2) << run.err.constData();
    // The message may hold placeholders too, such as a pty path or the temporary directory, so it
    // is filled before it is looked for.
    EXPECT_TRUE(run.err.contains(fill(QString::fromUtf8(c.message)).toUtf8()))
        << run.err.constData();
    // Nothing goes to stdout, not even a summary.
    EXPECT_TRUE(run.out.isEmpty()) << run.out.constData();
    // NothingHeard checks every simulator's frame log, so no device received a single frame.
    EXPECT_TRUE(NothingHeard());
    // Only ReportAndTraceOneFile names same.jsonl, but no case may create it before it refuses.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("same.jsonl"))));
    // The targets file must be byte for byte what was written. This includes the case where
    // --failed-out names the file itself.
    if (!c.targets.isEmpty()) {
        QFile list(dir.filePath(QStringLiteral("list.txt")));
        ASSERT_TRUE(list.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(list.readAll()), fill(c.targets)) << "the list is unchanged";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliFleetRefusal,
    ::testing::Values(
        RefusalCase{"UnknownKey",
                    "13",
                    "QL300GA2   V1",
                    QStringLiteral("port=%1 id=1\nport=%2 idd=2\n"),
                    {},
                    "list.txt:2: unknown key \"idd\""},
        RefusalCase{"IdOutOfRange",
                    "13",
                    "QL300GA2   V1",
                    QStringLiteral("# ids\n\nport=%1 id=12000\n"),
                    {},
                    "list.txt:3: ID \"12000\" is not a number from 0 to 9999"},
        RefusalCase{"TargetGivenTwice",
                    "13",
                    "QL300GA2   V1",
                    QStringLiteral("port=%1 id=1\nport=%2 id=1\nport=%1 id=1 line=9600,n,8,1\n"),
                    {},
                    "list.txt:3: port=%1 id=1 is given twice (first at "},
        RefusalCase{"TargetInTheFileAndOnTheCommandLine",
                    "13",
                    "QL300GA2   V1",
                    QStringLiteral("port=%2 id=1\nport=%1 id=4\n"),
                    {QStringLiteral("--port"), QStringLiteral("%1"), QStringLiteral("--id"),
                     QStringLiteral("3-4")},
                    "port=%1 id=4 is given twice (first at %D/list.txt:2)"},
        RefusalCase{"TargetOnTheCommandLineAndThenInTheFile",
                    "13",
                    "QL300GA2   V1",
                    QStringLiteral("port=%2 id=1\nport=%1 id=4\n"),
                    {QStringLiteral("--port"), QStringLiteral("%1"), QStringLiteral("--id"),
                     QStringLiteral("3-4"), QStringLiteral("--targets"),
                     QStringLiteral("%D/list.txt")},
                    "list.txt:2: port=%1 id=4 is given twice (first on the command line)"},
        RefusalCase{"TcpPortOutOfRange",
                    "13",
                    "QL300GA2   V1",
                    {},
                    {QStringLiteral("--port"), QStringLiteral("%1"), QStringLiteral("--tcp"),
                     QStringLiteral("127.0.0.1:70000")},
                    "\"70000\" is not a TCP port: give a number from 1 to 65535"},
        RefusalCase{"TcpPortZero",
                    "13",
                    "QL300GA2   V1",
                    {},
                    {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0")},
                    "\"0\" is not a TCP port"},
        RefusalCase{"TcpPortNotANumberInTheFile",
                    "13",
                    "QL300GA2   V1",
                    QStringLiteral("port=%1\ntcp=127.0.0.1:abc\n"),
                    {},
                    "list.txt:2: \"abc\" is not a TCP port"},
        RefusalCase{"FarLineThatDoesNotParse",
                    "13",
                    "QL300GA2   V1",
                    {},
                    {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%3"),
                     QStringLiteral("--line"), QStringLiteral("19200,x,8,1")},
                    "--line: \"19200,x,8,1\" is not a line-settings text"},
        RefusalCase{"FarLineForTheFilesTcpTargetsThatDoesNotParse",
                    "13",
                    "QL300GA2   V1",
                    QStringLiteral("port=%1\ntcp=127.0.0.1:%3\n"),
                    {QStringLiteral("--line"), QStringLiteral("19200,x,8,1")},
                    "--line: \"19200,x,8,1\" is not a line-settings text"},
        RefusalCase{"FarLineThatDoesNotParseInTheFile",
                    "13",
                    "QL300GA2   V1",
                    QStringLiteral("tcp=127.0.0.1:%3 line=9600\n"),
                    {},
                    "list.txt:1: \"9600\" is not a line-settings text"},
        RefusalCase{"SerialOnlyKindOverTcp",
                    "31",
                    "QLVXN7    V1",
                    QStringLiteral("port=%1\ntcp=127.0.0.1:%3\n"),
                    {},
                    "list.txt:2: the QLVXN7 is reached over a serial port only"},
        RefusalCase{"ReadersSharingAPortInTheFile",
                    "31",
                    "QLVXN7    V1",
                    QStringLiteral("port=%1 id=1\nport=%2 id=1\nport=%1 id=2\n"),
                    {},
                    "list.txt:3: port=%1 id=2 shares its line with port=%1 id=1: kind \"31\" "
                    "cannot share a line"},
        RefusalCase{"ReadersSharingAPortByIdList",
                    "31",
                    "QLVXN7    V1",
                    {},
                    {QStringLiteral("--port"), QStringLiteral("%1"), QStringLiteral("--id"),
                     QStringLiteral("1,2")},
                    "kind \"31\" cannot share a line: its loader-entry requests do not all carry "
                    "the device ID"},
        RefusalCase{"BadIdList",
                    "13",
                    "QL300GA2   V1",
                    {},
                    {QStringLiteral("--port"), QStringLiteral("%1"), QStringLiteral("--id"),
                     QStringLiteral("1,20-10")},
                    "\"20-10\" is not an ID"},
        RefusalCase{"NoJobs",
                    "13",
                    "QL300GA2   V1",
                    {},
                    {QStringLiteral("--port"), QStringLiteral("%1"), QStringLiteral("--jobs"),
                     QStringLiteral("0")},
                    "--jobs takes a number from 1 up"},
        RefusalCase{"MaxFailedNotANumber",
                    "13",
                    "QL300GA2   V1",
                    {},
                    {QStringLiteral("--port"), QStringLiteral("%1"), QStringLiteral("--max-failed"),
                     QStringLiteral("5x")},
                    "--max-failed takes a number of devices"},
        RefusalCase{"MaxFailedOverAHundredPercent",
                    "13",
                    "QL300GA2   V1",
                    {},
                    {QStringLiteral("--port"), QStringLiteral("%1"), QStringLiteral("--max-failed"),
                     QStringLiteral("150%")},
                    "--max-failed takes a number of devices"},
        RefusalCase{"MaxFailedAndStopOnFailure",
                    "13",
                    "QL300GA2   V1",
                    {},
                    {QStringLiteral("--port"), QStringLiteral("%1"), QStringLiteral("--max-failed"),
                     QStringLiteral("1"), QStringLiteral("--stop-on-failure")},
                    "--stop-on-failure is --max-failed 0: give one of them"},
        RefusalCase{
            "SkipUpgradedWithoutAReport",
            "13",
            "QL300GA2   V1",
            {},
            {QStringLiteral("--port"), QStringLiteral("%1"), QStringLiteral("--skip-upgraded")},
            "--skip-upgraded reads the --report file"},
        RefusalCase{"NoCanary",
                    "13",
                    "QL300GA2   V1",
                    {},
                    {QStringLiteral("--port"), QStringLiteral("%1"), QStringLiteral("--canary"),
                     QStringLiteral("0")},
                    "--canary takes a number of targets from 1 up"},
        RefusalCase{"ReportCannotBeOpened",
                    "13",
                    "QL300GA2   V1",
                    {},
                    {QStringLiteral("--port"), QStringLiteral("%1"), QStringLiteral("--port"),
                     QStringLiteral("%2"), QStringLiteral("--report"),
                     QStringLiteral("%D/no/such/dir/report.jsonl")},
                    "cannot open the report file \"%D/no/such/dir/report.jsonl\" for appending"},
        RefusalCase{"OneDeviceReportCannotBeOpened",
                    "13",
                    "QL300GA2   V1",
                    {},
                    {QStringLiteral("--port"), QStringLiteral("%1"), QStringLiteral("--report"),
                     QStringLiteral("%D")},
                    "--report \"%D\": it is a folder, not a regular file"},
        // A value option given twice would silently replace the first: ID 7 on both links.
        RefusalCase{"IdGivenTwice",
                    "13",
                    "QL300GA2   V1",
                    {},
                    {QStringLiteral("--port"), QStringLiteral("%1"), QStringLiteral("--id"),
                     QStringLiteral("3"), QStringLiteral("--port"), QStringLiteral("%2"),
                     QStringLiteral("--id"), QStringLiteral("7")},
                    "--id is given more than once"},
        RefusalCase{"ReportAndTraceOneFile",
                    "13",
                    "QL300GA2   V1",
                    {},
                    {QStringLiteral("--port"), QStringLiteral("%1"), QStringLiteral("--report"),
                     QStringLiteral("%D/same.jsonl"), QStringLiteral("--trace"),
                     QStringLiteral("%D/./same.jsonl")},
                    "--report and --trace name one file"},
        RefusalCase{"FailedListOverTheTargetsFile",
                    "13",
                    "QL300GA2   V1",
                    QStringLiteral("port=%1 id=1\n"),
                    {QStringLiteral("--failed-out"), QStringLiteral("%D/list.txt")},
                    "--failed-out names the targets file"},
        RefusalCase{"FailedListCannotBeWritten",
                    "13",
                    "QL300GA2   V1",
                    {},
                    {QStringLiteral("--port"), QStringLiteral("%1"), QStringLiteral("--failed-out"),
                     QStringLiteral("%D/no/such/dir/failed.txt")},
                    "cannot write the failed-targets file"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Each BusCase is one kind of device for CliBus: the kind code, the firmware header, the block
// size, and whether a failure in the middle stops the rest of the line.
struct BusCase {
    const char* name;
    const char* code;
    const char* header;
    // The image is three blocks long: 256 bytes per block for controllers and 64 for link units,
    // as the instances give.
    int blockBytes;
    bool busStops; // whether the line stops after its middle device fails
};

// As with RefusalCase, failures print the case by its name.
void PrintTo(const BusCase& c, std::ostream* out) {
    *out << c.name;
}

// The fixture joins CliFleet's helpers to a BusCase parameter.
class CliBus : public CliFleet, public ::testing::WithParamInterface<BusCase> {};

// Three devices of one kind behind one pty, the middle one with a corrupt flash. Controllers
// name their device in every loader command and the line goes on; link units answer loader
// commands that name no device, so the line stops with the middle one still in its loader.
TEST_P(CliBus, MiddleDeviceFailsAndTheLineGoesOnOnlyWhereItsLoaderCannotAnswerForOthers) {
    const BusCase& c = GetParam();
    devsim::DeviceOptions options;
    options.kind = QString::fromLatin1(c.code);
    // One simulator serves three device IDs, 1, 2 and 3, on a single pty.
    options.bus = {1, 2, 3};
    options.faults.wireRate = devsim::WireRate::Line(); // the line's real pace, for every device
    // Only the device with ID 2 gets the corrupt setting {0}; IDs 1 and 3 keep the shared options.
    options.faultsOf(2).corrupt = {0};
    // line is local to this test and not in sims, so Ports() and NothingHeard() do not see it.
    devsim::DevsimServer line(options);
    ASSERT_TRUE(line.startPty());
    const QString report = dir.filePath(QStringLiteral("report.jsonl"));
    const QString failedOut = dir.filePath(QStringLiteral("failed.txt"));

    // --id 1-3 on one port gives three targets, one per ID, in ID order, and all three share one
    // line.
    const CliRun run = RunCli(
        {QStringLiteral("upgrade"), Firmware(c.header, c.blockBytes * 3), QStringLiteral("--port"),
         line.slavePath(), QStringLiteral("--id"), QStringLiteral("1-3"), QStringLiteral("--json"),
         QStringLiteral("--report"), report, QStringLiteral("--failed-out"), failedOut});
    // Exit 8 comes from ID 2, the first target that was not upgraded.
    EXPECT_EQ(run.exitCode, 8) << run.out.constData() << run.err.constData();

    EXPECT_EQ(line.flash(1).left(image.size()), image);
    EXPECT_TRUE(line.started(1));
    // ID 2 is neither started nor out of its loader, so it is left where the verify failure
    // stopped it.
    EXPECT_FALSE(line.started(2));
    EXPECT_TRUE(line.inLoader(2));
    // ID 3 runs only when the line goes on after ID 2.
    EXPECT_EQ(line.started(3), !c.busStops);
    // ID 3 is never left in its loader. Either it is upgraded and started, or its entry request is
    // never sent.
    EXPECT_FALSE(line.inLoader(3));

    const QJsonArray devices = Summary(run).value(QStringLiteral("devices")).toArray();
    ASSERT_EQ(devices.size(), 3);
    // The middle device's own exit code is 8.
    EXPECT_EQ(devices[1].toObject().value(QStringLiteral("exit")).toInt(), 8);
    const QJsonObject third = devices[2].toObject();
    // ID 3 reads "Not run" when the line stops, and "Upgrade ok." when it goes on.
    EXPECT_EQ(third.value(QStringLiteral("text")).toString(),
              c.busStops ? QStringLiteral("Not run") : QStringLiteral("Upgrade ok."));
    bool stopSaid = false;
    for (const QJsonObject& event : JsonEvents(run.out)) {
        // A bus_stopped event is expected only for link units, and its text names ID 2.
        if (event.value(QStringLiteral("event")).toString() == QStringLiteral("bus_stopped")) {
            stopSaid = true;
            EXPECT_TRUE(event.value(QStringLiteral("text"))
                            .toString()
                            .contains(QStringLiteral("ID 2: it may still be in its loader")))
                << QJsonDocument(event).toJson().constData();
        }
    }
    EXPECT_EQ(stopSaid, c.busStops);

    QFile failed(failedOut);
    ASSERT_TRUE(failed.open(QIODevice::ReadOnly));
    const QByteArray listed = failed.readAll();
    // port holds the line's target prefix; the IDs are added to it with a space after each.
    const QByteArray port = "port=" + line.slavePath().toUtf8();
    // The space after each id keeps "id=1" from matching an "id=10" line. The upgraded ID 1 is not
    // listed.
    EXPECT_FALSE(listed.contains(port + " id=1 "));
    EXPECT_TRUE(listed.contains(port + " id=2 ")) << listed.constData();
    // ID 3 is listed only when it was not run.
    EXPECT_EQ(listed.contains(port + " id=3 "), c.busStops) << listed.constData();

    // A record for every device of the list: one that was not run says so and why.
    QFile records(report);
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    const QList<QJsonObject> lines = FinalRecords(records.readAll());
    // There is a record for each of the three IDs, even when one was never run.
    ASSERT_EQ(lines.size(), 3);
    // The rows are indexed by ID - 1. 23 is for an upgraded device and 20 for the verify failure,
    // the same values as in the fleet test above.
    const int rows[] = {23, 20, 23};
    for (const QJsonObject& record : lines) {
        const int id = record.value(QStringLiteral("id")).toInt();
        // The range check keeps rows[id - 1] in bounds.
        ASSERT_TRUE(id >= 1 && id <= 3);
        EXPECT_EQ(record.value(QStringLiteral("file_sha256")).toString().toLatin1(), FileSha256());
        if (id == 3 && c.busStops) {
            EXPECT_EQ(record.value(QStringLiteral("step")).toString(), QStringLiteral("none"));
            EXPECT_EQ(record.value(QStringLiteral("text")).toString(), QStringLiteral("Not run"));
            // row and exit must be present as explicit JSON nulls: value() on a missing key gives
            // Undefined, for which isNull is false.
            EXPECT_TRUE(record.value(QStringLiteral("row")).isNull());
            EXPECT_TRUE(record.value(QStringLiteral("exit")).isNull());
            EXPECT_TRUE(record.value(QStringLiteral("detail"))
                            .toString()
                            .contains(QStringLiteral("stopped after ID 2")))
                << QJsonDocument(record).toJson().constData();
            continue;
        }
        // Records that were run, ID 3 included when the line goes on, must carry the row for their
        // ID.
        EXPECT_EQ(record.value(QStringLiteral("row")).toInt(), rows[id - 1]) << "ID " << id;
    }
}

// Controllers (kind 13) keep the line going after a failure; link units (kind 50) stop it.
INSTANTIATE_TEST_SUITE_P(Cli, CliBus,
                         ::testing::Values(BusCase{"Controllers", "13", "QL300GA2   V1", 256,
                                                   false},
                                           BusCase{"LinkUnits", "50", "QLVXG7    V1", 64, true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Targets run, and decide the exit code, in the order given across --tcp, --port and
// --targets: the device given first (over TCP) reports another model, the one on the pty has a
// corrupt flash.
TEST_F(CliFleet, TargetsKeepTheOrderGivenAcrossOptions) {
    // Device 1 reports the model "QLOTHER" and device 2 gets the corrupt setting {0}. Device 0 is
    // left as it is and is named only in the targets file.
    StartDevices("13", 3, false, [](int index, devsim::DeviceOptions& options) {
        if (index == 1) {
            options.model = "QLOTHER";
        } else if (index == 2) {
            options.faults.corrupt = {0};
        }
    });
    // sims[1] is also started on TCP, and it is reached only that way.
    ASSERT_TRUE(sims[1]->startTcp(0));
    const QString list =
        WriteText("list.txt", QStringLiteral("port=%1 id=1\n").arg(sims[0]->slavePath()));
    // The order given is the --targets file (sims[0]), then --tcp (sims[1]), then --port
    // (sims[2]). So the two failures come in that order as well.
    const CliRun run =
        RunCli({QStringLiteral("upgrade"), Firmware("QL300GA2   V1", 256), QStringLiteral("--json"),
                QStringLiteral("--targets"), list, QStringLiteral("--tcp"),
                QStringLiteral("127.0.0.1:%1").arg(sims[1]->port()), QStringLiteral("--port"),
                sims[2]->slavePath()});
    // Exit 5, the wrong model, belongs to sims[1], which comes before sims[2] and its exit 8.
    EXPECT_EQ(run.exitCode, 5) << run.out.constData() << run.err.constData();
    const QJsonArray devices = Summary(run).value(QStringLiteral("devices")).toArray();
    ASSERT_EQ(devices.size(), 3);
    // The summary's first entry is the target from the file, because --targets came first on the
    // command line.
    EXPECT_EQ(devices[0].toObject().value(QStringLiteral("target")).toString(),
              QStringLiteral("port=%1 id=1").arg(sims[0]->slavePath()));
    EXPECT_EQ(devices[1].toObject().value(QStringLiteral("target")).toString(),
              QStringLiteral("tcp=127.0.0.1:%1 id=1").arg(sims[1]->port()));
    // sims[2] still ends with its own exit 8, though the run's code is 5.
    EXPECT_EQ(devices[2].toObject().value(QStringLiteral("exit")).toInt(), 8);
}

// --line with --tcp names the line behind a serial device server; a rerun list keeps it.
TEST_F(CliFleet, FarLineOverTcpIsKeptForARerun) {
    // A single device reports the model "QLOTHER". It fails with exit 5 and so lands in the failed
    // list.
    StartDevices("13", 1, false,
                 [](int, devsim::DeviceOptions& options) { options.model = "QLOTHER"; });
    ASSERT_TRUE(sims[0]->startTcp(0));
    const QString failedOut = dir.filePath(QStringLiteral("failed.txt"));
    const CliRun run =
        RunCli({QStringLiteral("upgrade"), Firmware("QL300GA2   V1", 256), QStringLiteral("--tcp"),
                QStringLiteral("127.0.0.1:%1").arg(sims[0]->port()), QStringLiteral("--line"),
                QStringLiteral("9600,e,8,1"), QStringLiteral("--failed-out"), failedOut});
    EXPECT_EQ(run.exitCode, 5) << run.err.constData();
    QFile failed(failedOut);
    ASSERT_TRUE(failed.open(QIODevice::ReadOnly));
    const QByteArray listed = failed.readAll();
    // The listed target carries the same line= value, so a rerun of the list reaches the device
    // with the same settings.
    EXPECT_TRUE(listed.contains(
        QStringLiteral("tcp=127.0.0.1:%1 id=1 line=9600,e,8,1").arg(sims[0]->port()).toUtf8()))
        << listed.constData();
}

// Three link units behind one pty; the first one's loader answers every poll with wrong check
// digits. Its connect fails, but a loader answered: left listening, it would answer the polls
// meant for the others, so the line stops after it and the others never hear their entry.
TEST_F(CliFleet, LinkUnitThatAnsweredWithBadCheckDigitsStopsTheLine) {
    devsim::DeviceOptions options;
    // There are three kind-50 link units on one pty, at the line's real pace.
    options.kind = QStringLiteral("50");
    options.bus = {1, 2, 3};
    options.faults.wireRate = devsim::WireRate::Line();
    // Only the device with ID 1 answers "poll" with bad check digits; IDs 2 and 3 keep the shared
    // options.
    options.faultsOf(1).badCheck.insert("poll", 1000);
    devsim::DevsimServer line(options);
    ASSERT_TRUE(line.startPty());

    const CliRun run = RunCli({QStringLiteral("upgrade"), Firmware("QLVXG7    V1", 64 * 3),
                               QStringLiteral("--port"), line.slavePath(), QStringLiteral("--id"),
                               QStringLiteral("1-3"), QStringLiteral("--json")});
    // Exit 4 is ID 1's connect failure. IDs 2 and 3, never run, add no code of their own.
    EXPECT_EQ(run.exitCode, 4) << run.out.constData() << run.err.constData();
    // ID 1's loader did answer, so it stays in its loader.
    EXPECT_TRUE(line.inLoader(1));
    EXPECT_FALSE(line.inLoader(2)) << "ID 2's entry request was sent";
    EXPECT_FALSE(line.inLoader(3)) << "ID 3's entry request was sent";

    const QJsonArray devices = Summary(run).value(QStringLiteral("devices")).toArray();
    ASSERT_EQ(devices.size(), 3);
    // Only the first device carries an exit code; the two that were not run are checked for nulls
    // below.
    EXPECT_EQ(devices[0].toObject().value(QStringLiteral("exit")).toInt(), 4);
    for (int index = 1; index < 3; ++index) {
        const QJsonObject device = devices[index].toObject();
        EXPECT_EQ(device.value(QStringLiteral("text")).toString(), QStringLiteral("Not run"));
        // row and exit must be explicit JSON nulls, as in the bus test.
        EXPECT_TRUE(device.value(QStringLiteral("row")).isNull());
        EXPECT_TRUE(device.value(QStringLiteral("exit")).isNull());
    }
    bool stopSaid = false;
    for (const QJsonObject& event : JsonEvents(run.out)) {
        if (event.value(QStringLiteral("event")).toString() == QStringLiteral("bus_stopped")) {
            stopSaid = true;
            // The stop text names ID 1 and the last exchange's result as bad-check.
            EXPECT_TRUE(event.value(QStringLiteral("text"))
                            .toString()
                            .contains(QStringLiteral("ID 1: its connect failed, but bytes came "
                                                     "back (last exchange: bad-check)")))
                << QJsonDocument(event).toJson().constData();
        }
    }
    // The line must say that it stopped; a silent stop fails.
    EXPECT_TRUE(stopSaid);
}

// On a serial line at its real pace, replies that come after their exchange gave up are still
// answers, however the station met them (dropped as stale before a later request, or read and
// refused in one): the line stops after the device, whose loader may be listening. A kind whose
// loader commands carry no ID, so a listening loader would take ID 2's commands too.
TEST_F(CliFleet, LateRepliesOnAPacedSerialLineStopTheLine) {
    devsim::DeviceOptions options;
    // There is one kind-20 device on the pty. A second ID, 2, is given on the same port below, so
    // a loader left listening for ID 1 would matter.
    options.kind = QStringLiteral("20");
    options.faults.wireRate = devsim::WireRate::Line();
    // Replies to "entry" are made late with the settings {99, 1212}, so they arrive after their
    // exchange has given up.
    options.faults.late.insert("entry", {99, 1212});
    options.faults.answerPollFrom = 11;
    devsim::DevsimServer line(options);
    ASSERT_TRUE(line.startPty());

    // --id 1,2 gives two targets on one line, run in that order.
    const CliRun run = RunCli({QStringLiteral("upgrade"), Firmware("QL920DA-G5KT 1.0", 256),
                               QStringLiteral("--port"), line.slavePath(), QStringLiteral("--id"),
                               QStringLiteral("1,2"), QStringLiteral("--json")});
    // Exit 4 is ID 1's failed connect; ID 2 was never run.
    EXPECT_EQ(run.exitCode, 4) << run.out.constData() << run.err.constData();
    const QJsonArray devices = Summary(run).value(QStringLiteral("devices")).toArray();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[1].toObject().value(QStringLiteral("text")).toString(),
              QStringLiteral("Not run"));
    // The detail says why ID 2 was not run: a connect failed though bytes came back.
    EXPECT_TRUE(devices[1]
                    .toObject()
                    .value(QStringLiteral("detail"))
                    .toString()
                    .contains(QStringLiteral("its connect failed, but bytes came back")))
        << QJsonDocument(devices[1].toObject()).toJson().constData();
}

// --stop-on-failure over several lines: one reader per pty, one line at a time. The first
// reports another model; no device on any other line is touched after it.
TEST_F(CliFleet, StopOnFailureStopsEveryLine) {
    // There are three kind-31 devices, each on its own pty, and only the first reports another
    // model.
    StartDevices("31", 3, false, [](int index, devsim::DeviceOptions& options) {
        if (index == 0) {
            options.model = "QLOTHER";
        }
    });
    // --jobs 1 runs one line at a time, so device 0 ends before any other line opens.
    // --stop-on-failure then keeps the other lines from starting.
    const CliRun run =
        RunCli(QStringList{QStringLiteral("upgrade"), Firmware("QLVXN7    V1", 64),
                           QStringLiteral("--json"), QStringLiteral("--jobs"), QStringLiteral("1"),
                           QStringLiteral("--stop-on-failure")} +
               Ports());
    EXPECT_EQ(run.exitCode, 5) << run.out.constData() << run.err.constData();
    // Only device 0 heard anything; devices 1 and 2 have empty frame logs.
    EXPECT_FALSE(sims[0]->frames().isEmpty());
    EXPECT_TRUE(sims[1]->frames().isEmpty());
    EXPECT_TRUE(sims[2]->frames().isEmpty());
    EXPECT_EQ(Summary(run).value(QStringLiteral("failed")).toInt(), 1);
    EXPECT_EQ(Summary(run).value(QStringLiteral("not_run")).toInt(), 2);
    // released = 1 is device 0, the wrong model, which was let go.
    EXPECT_EQ(Summary(run).value(QStringLiteral("released")).toInt(), 1);
    EXPECT_EQ(Summary(run).value(QStringLiteral("verdict")).toString(), QStringLiteral("failed"));
    // stopped_by names the option that held the rest back.
    EXPECT_EQ(Summary(run).value(QStringLiteral("stopped_by")).toString(),
              QStringLiteral("stop-on-failure"));
    const QJsonArray devices = Summary(run).value(QStringLiteral("devices")).toArray();
    ASSERT_EQ(devices.size(), 3);
    EXPECT_EQ(devices[0].toObject().value(QStringLiteral("exit")).toInt(), 5);
    for (int index = 1; index < 3; ++index) {
        const QJsonObject device = devices[index].toObject();
        EXPECT_EQ(device.value(QStringLiteral("text")).toString(), QStringLiteral("Not run"));
        EXPECT_TRUE(device.value(QStringLiteral("row")).isNull());
        EXPECT_TRUE(device.value(QStringLiteral("exit")).isNull());
        // Each entry that was not run names the target that failed first, by its pty path.
        EXPECT_TRUE(
            device.value(QStringLiteral("detail"))
                .toString()
                .contains(QStringLiteral("port=%1 id=1 failed first").arg(sims[0]->slavePath())))
            << QJsonDocument(device).toJson().constData();
    }
}

// --canary: the first targets run alone; one that fails keeps every other device untouched,
// and one that is upgraded lets the rest start.
TEST_F(CliFleet, CanaryRunsFirstAndDecidesWhetherTheRestStart) {
    // There are three kind-13 devices over TCP, and only device 0 reports another model.
    StartDevices("13", 3, true, [](int index, devsim::DeviceOptions& options) {
        if (index == 0) {
            options.model = "QLOTHER";
        }
    });
    const QString firmware = Firmware("QL300GA2   V1", 256);
    // The lambda gives the targets by --tcp in the order passed, with --canary 1, so the first
    // target in that order runs alone.
    const auto runWithCanaryFirst = [&](const std::vector<int>& order) {
        QStringList arguments{QStringLiteral("upgrade"), firmware, QStringLiteral("--json"),
                              QStringLiteral("--canary"), QStringLiteral("1")};
        for (const int index : order) {
            arguments << QStringLiteral("--tcp")
                      << QStringLiteral("127.0.0.1:%1")
                             .arg(sims[static_cast<std::size_t>(index)]->port());
        }
        return RunCli(arguments);
    };

    // With device 0 as the canary, its failure gives exit 5 and keeps devices 1 and 2 unheard.
    const CliRun failed = runWithCanaryFirst({0, 1, 2});
    EXPECT_EQ(failed.exitCode, 5) << failed.out.constData() << failed.err.constData();
    EXPECT_TRUE(sims[1]->frames().isEmpty());
    EXPECT_TRUE(sims[2]->frames().isEmpty());
    const QJsonObject summary = Summary(failed);
    // Both devices that were held back count as not run, and stopped_by names canary.
    EXPECT_EQ(summary.value(QStringLiteral("not_run")).toInt(), 2);
    EXPECT_EQ(summary.value(QStringLiteral("verdict")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(summary.value(QStringLiteral("stopped_by")).toString(), QStringLiteral("canary"));
    const QJsonArray devices = summary.value(QStringLiteral("devices")).toArray();
    ASSERT_EQ(devices.size(), 3);
    for (int index = 1; index < 3; ++index) {
        const QJsonObject device = devices[index].toObject();
        EXPECT_EQ(device.value(QStringLiteral("text")).toString(), QStringLiteral("Not run"));
        EXPECT_EQ(device.value(QStringLiteral("outcome")).toString(), QStringLiteral("not-run"));
        // Each held-back device's detail names the option that held it back, "--canary 1".
        EXPECT_TRUE(device.value(QStringLiteral("detail"))
                        .toString()
                        .contains(QStringLiteral("--canary 1")))
            << QJsonDocument(device).toJson().constData();
    }

    // With sims[1] as the canary, it is upgraded and the rest start. sims[0] then fails again as
    // the wrong model, so the exit code is still 5, with 2 upgraded and none held back.
    const CliRun passed = runWithCanaryFirst({1, 0, 2});
    EXPECT_EQ(passed.exitCode, 5) << passed.out.constData() << passed.err.constData();
    EXPECT_EQ(Summary(passed).value(QStringLiteral("upgraded")).toInt(), 2);
    EXPECT_EQ(Summary(passed).value(QStringLiteral("not_run")).toInt(), 0);
    // sims[2] was reached only because the canary passed.
    EXPECT_TRUE(sims[2]->started());
}

// --skip-upgraded: a rerun of a finished run touches no device, reads past a torn line of
// another device in the report and leaves what was there as it was; a device upgraded with
// another file runs again, and so does one whose last line in the report is torn.
TEST_F(CliFleet, RerunSkipsWhatItsReportSaysIsUpgraded) {
    // There are two kind-13 devices over TCP.
    StartDevices("13", 2, true);
    const QString report = dir.filePath(QStringLiteral("report.jsonl"));
    QStringList arguments{QStringLiteral("upgrade"), Firmware("QL300GA2   V1", 256),
                          QStringLiteral("--json"), QStringLiteral("--report"), report};
    for (const auto& sim : sims) {
        arguments << QStringLiteral("--tcp") << QStringLiteral("127.0.0.1:%1").arg(sim->port());
    }
    // The first run must upgrade both, so the report holds their records.
    const CliRun first = RunCli(arguments);
    ASSERT_EQ(first.exitCode, 0) << first.out.constData() << first.err.constData();
    {
        QFile torn(report);
        // The append adds a torn line with no newline at the end of the file.
        ASSERT_TRUE(torn.open(QIODevice::Append));
        // Another device's record cut short by a power cut.
        torn.write(
            "{\"step\":\"upgrade\",\"link\":\"tcp\",\"address\":\"127.0.0.1:1\",\"id\":1,\"te");
    }
    QFile before(report);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    // written is a copy of the whole report before the rerun; the rerun may only append after it.
    const QByteArray written = before.readAll();
    const qsizetype heard0 = sims[0]->frames().size();
    const qsizetype heard1 = sims[1]->frames().size();

    // The rerun uses the same file with --skip-upgraded, so both devices should be skipped.
    const CliRun rerun = RunCli(arguments + QStringList{QStringLiteral("--skip-upgraded")});
    EXPECT_EQ(rerun.exitCode, 0) << rerun.out.constData() << rerun.err.constData();
    // Unchanged frame counts show that neither device was contacted.
    EXPECT_EQ(sims[0]->frames().size(), heard0);
    EXPECT_EQ(sims[1]->frames().size(), heard1);
    // stderr counts the torn line as one line that is not a record, and the rerun still goes on.
    EXPECT_TRUE(rerun.err.contains("1 line(s) are not records")) << rerun.err.constData();
    const QJsonObject summary = Summary(rerun);
    EXPECT_EQ(summary.value(QStringLiteral("skipped")).toInt(), 2);
    EXPECT_EQ(summary.value(QStringLiteral("upgraded")).toInt(), 0);
    EXPECT_EQ(summary.value(QStringLiteral("verdict")).toString(), QStringLiteral("ok"));
    EXPECT_TRUE(summary.value(QStringLiteral("stopped_by")).isNull());
    for (const QJsonValue device : summary.value(QStringLiteral("devices")).toArray()) {
        EXPECT_EQ(device.toObject().value(QStringLiteral("text")).toString(),
                  QStringLiteral("Already upgraded"));
        EXPECT_EQ(device.toObject().value(QStringLiteral("outcome")).toString(),
                  QStringLiteral("skipped"));
        // A skipped device ends with exit 0.
        EXPECT_EQ(device.toObject().value(QStringLiteral("exit")).toInt(-1), 0);
    }
    QFile after(report);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // startsWith allows the rerun to append but not to change a byte that was there.
    EXPECT_TRUE(after.readAll().startsWith(written)) << "what was there is left as it was";

    // Another file: its hash is not the one the records name, so both devices run again.
    const QString other = dir.filePath(QStringLiteral("other.QLB"));
    // other.QLB has the same image pattern but header V2. Its file hash therefore differs from the
    // one in the records.
    ASSERT_TRUE(testing::WriteFirmwareFile(other, "QL300GA2   V2", testing::PatternImage(256)));
    QStringList otherArguments = arguments;
    // Entry 1 of arguments is the firmware path, after "upgrade".
    otherArguments[1] = other;
    const CliRun newFile = RunCli(otherArguments + QStringList{QStringLiteral("--skip-upgraded")});
    EXPECT_EQ(newFile.exitCode, 0) << newFile.out.constData() << newFile.err.constData();
    // Both devices ran again: a record made with another file's hash does not count as upgraded.
    EXPECT_EQ(Summary(newFile).value(QStringLiteral("upgraded")).toInt(), 2);

    // Both were last upgraded with the other file, but a torn line after those records that
    // names no device may be either's last record: both run again.
    {
        QFile torn(report);
        ASSERT_TRUE(torn.open(QIODevice::Append));
        // The second torn line stops before any address, so it could belong to either device.
        torn.write("{\"step\":\"upgrade\",\"li");
    }
    const CliRun afterTorn =
        RunCli(otherArguments + QStringList{QStringLiteral("--skip-upgraded")});
    EXPECT_EQ(afterTorn.exitCode, 0) << afterTorn.out.constData() << afterTorn.err.constData();
    // Both devices run again, because either one's last record may be the torn line.
    EXPECT_EQ(Summary(afterTorn).value(QStringLiteral("upgraded")).toInt(), 2);
}

// Connect leaves its device in the loader: it takes one device only.
TEST_F(CliFleet, ConnectTakesOneDevice) {
    // There are two kind-13 devices on ptys.
    StartDevices("13", 2, false);
    const QString path = Firmware("QL300GA2   V1", 256);
    // connect with two ports is refused with usage exit code 2.
    const CliRun twoPorts = RunCli(QStringList{QStringLiteral("connect"), path} + Ports());
    EXPECT_EQ(twoPorts.exitCode, 2);
    EXPECT_TRUE(twoPorts.err.contains("connect reaches one device")) << twoPorts.err.constData();
    // One port with two IDs is refused as well.
    const CliRun twoIds =
        RunCli({QStringLiteral("connect"), path, QStringLiteral("--port"), sims[0]->slavePath(),
                QStringLiteral("--id"), QStringLiteral("1,2")});
    EXPECT_EQ(twoIds.exitCode, 2);
    // Neither refusal sent a frame to either device.
    EXPECT_TRUE(NothingHeard());
}

// Ctrl-C twice in the middle of programming three lines (the first lets them finish, the
// second stops them): every line stops at its next pause, no device is told to run, and the
// summary still comes.
TEST_F(CliFleet, SigintStopsEveryLine) {
    // Each device waits 20 ms per reply, so the run is still programming when the signals come.
    StartDevices("31", 3, false,
                 [](int, devsim::DeviceOptions& options) { options.faults.delayMs = 20; });
    // The image is 64 * 32 = 2048 bytes, so each line has many blocks to send when it is
    // interrupted.
    RunningCli cli(QStringList{QStringLiteral("upgrade"), Firmware("QLVXN7    V1", 64 * 32),
                               QStringLiteral("--json")} +
                   Ports());
    // The predicate reads stdout so far and is true once every target has a progress event at
    // position 1 or later.
    const auto allProgramming = [this](const QByteArray& out, const QByteArray&) {
        QSet<QString> programming;
        for (const QJsonObject& event : JsonEvents(out)) {
            if (event.value(QStringLiteral("event")).toString() == QStringLiteral("progress") &&
                event.value(QStringLiteral("position")).toInt() >= 1) {
                programming.insert(event.value(QStringLiteral("target")).toString());
            }
        }
        // Only when all three targets show progress have the three lines run together.
        return programming.size() == static_cast<qsizetype>(sims.size());
    };
    ASSERT_TRUE(cli.waitUntil(allProgramming)) << "the three lines never ran together";
    // The first SIGINT lets the lines finish, as the comment above the test says.
    cli.signal(SIGINT);
    // The test waits for the "stopping" event before the second SIGINT, so the two signals arrive
    // as two separate interrupts. The match is on compact JSON text.
    ASSERT_TRUE(cli.waitUntil([](const QByteArray& out, const QByteArray&) {
        return out.contains("\"event\":\"stopping\"");
    })) << "the first interrupt was not said";
    cli.signal(SIGINT);
    // finish waits for the program to end and gives its exit code and output.
    const CliRun run = cli.finish();

    // Exit code 130 is checked for the whole run, and below for each device.
    EXPECT_EQ(run.exitCode, 130) << run.err.constData();
    const QJsonObject summary = Summary(run);
    EXPECT_EQ(summary.value(QStringLiteral("event")).toString(), QStringLiteral("summary"));
    for (const QJsonValue& device : summary.value(QStringLiteral("devices")).toArray()) {
        EXPECT_EQ(device.toObject().value(QStringLiteral("text")).toString(),
                  QStringLiteral("Interrupted"));
        EXPECT_EQ(device.toObject().value(QStringLiteral("exit")).toInt(), 130);
    }
    // Every device stays in its loader and none was told to run.
    for (const auto& sim : sims) {
        EXPECT_TRUE(sim->inLoader());
        EXPECT_FALSE(sim->started());
    }
}

// One read of the file for the whole run: a file replaced after the first device was upgraded
// does not reach the second one, and every record names the hash of the bytes sent.
TEST_F(CliFleet, FileReplacedDuringTheRunIsNotSent) {
    StartDevices("31", 2, false, [](int index, devsim::DeviceOptions& options) {
        if (index == 1) {
            options.faults.delayMs = 200; // its connect outlasts the file's replacement
        }
    });
    // The image is 64 * 3 = 192 bytes.
    const QString path = Firmware("QLVXN7    V1", 64 * 3);
    // sent keeps a copy of the first image, because image is not updated when the file is replaced
    // below.
    const QByteArray sent = image;
    // This is the hash of the first file, taken before it is replaced.
    const QByteArray sentSha256 = FileSha256();
    const QString report = dir.filePath(QStringLiteral("report.jsonl"));
    // --jobs 1 makes the second device start only after the first has ended.
    RunningCli cli(QStringList{QStringLiteral("upgrade"), path, QStringLiteral("--json"),
                               QStringLiteral("--jobs"), QStringLiteral("1"),
                               QStringLiteral("--report"), report} +
                   Ports());
    // The first result event means the first device is done. The file is replaced only after that.
    ASSERT_TRUE(cli.waitUntil([](const QByteArray& out, const QByteArray&) {
        return out.contains("\"event\":\"result\"");
    })) << "the first device's end";
    // The same path and header now hold other bytes, 192 of 0x11. A run that read the file again
    // would send these.
    ASSERT_TRUE(testing::WriteFirmwareFile(path, "QLVXN7    V1", QByteArray(64 * 3, '\x11')));
    const CliRun run = cli.finish();
    EXPECT_EQ(run.exitCode, 0) << run.out.constData() << run.err.constData();

    for (const auto& sim : sims) {
        // Both devices hold the first image, including the one programmed after the file was
        // replaced.
        EXPECT_EQ(sim->flash().left(sent.size()), sent);
    }
    QFile records(report);
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    const QList<QJsonObject> lines = FinalRecords(records.readAll());
    ASSERT_EQ(lines.size(), 2);
    for (const QJsonObject& record : lines) {
        // Every final record names the hash of the bytes that were sent, not of the file now on
        // disk.
        EXPECT_EQ(record.value(QStringLiteral("file_sha256")).toString().toLatin1(), sentSha256);
    }
}

// Killed outright while it programs a device an earlier run upgraded with this very file: the
// record written before the first erase is the device's last, so a rerun with --skip-upgraded
// contacts the erased device instead of skipping it.
TEST_F(CliFleet, DeviceKilledWhileBeingWrittenIsNotSkipped) {
    // There is one kind-31 device on a pty.
    StartDevices("31", 1, false);
    const QString report = dir.filePath(QStringLiteral("report.jsonl"));
    // The image is 64 * 40 = 2560 bytes, so programming lasts long enough to be killed in the
    // middle.
    const QStringList arguments =
        QStringList{QStringLiteral("upgrade"), Firmware("QLVXN7    V1", 64 * 40),
                    QStringLiteral("--json"), QStringLiteral("--report"), report} +
        Ports();
    // The first run leaves an in-progress record and an upgraded record for the device.
    const CliRun first = RunCli(arguments);
    ASSERT_EQ(first.exitCode, 0) << first.out.constData() << first.err.constData();

    RunningCli killed(arguments);
    // Position 3 of the program bar means that blocks are being written, so the erase has already
    // happened.
    ASSERT_TRUE(killed.waitUntil([](const QByteArray& out, const QByteArray&) {
        return out.contains("\"bar\":\"program\",\"position\":3,");
    })) << "programming under way";
    // SIGKILL cannot be caught or ignored, so the program writes nothing after it.
    killed.signal(SIGKILL);
    ASSERT_TRUE(killed.waitForEnd());
    EXPECT_TRUE(sims[0]->inLoader());
    QFile records(report);
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    // The first run's two records, then the killed run's record of the device being written.
    const QList<QJsonObject> lines = JsonEvents(records.readAll());
    // There are exactly three lines: the killed run wrote its in-progress record and nothing more.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].value(QStringLiteral("outcome")).toString(), QStringLiteral("in-progress"));
    EXPECT_EQ(lines[1].value(QStringLiteral("outcome")).toString(), QStringLiteral("upgraded"));
    EXPECT_EQ(lines[2].value(QStringLiteral("outcome")).toString(), QStringLiteral("in-progress"));
    // The last record says the device is in its loader and erased. This is why --skip-upgraded
    // must not skip it.
    EXPECT_EQ(lines[2].value(QStringLiteral("device_state")).toString(),
              QStringLiteral("in-loader-erased"));

    // heard is the device's frame count before the rerun.
    const qsizetype heard = sims[0]->frames().size();
    const CliRun rerun = RunCli(arguments + QStringList{QStringLiteral("--skip-upgraded")});
    EXPECT_EQ(rerun.exitCode, 0) << rerun.out.constData() << rerun.err.constData();
    EXPECT_GT(sims[0]->frames().size(), heard) << "the erased device was contacted";
    EXPECT_EQ(Summary(rerun).value(QStringLiteral("upgraded")).toInt(), 1);
    EXPECT_EQ(Summary(rerun).value(QStringLiteral("skipped")).toInt(), 0);
    // The rerun upgraded the device and told it to run, so it left its loader.
    EXPECT_FALSE(sims[0]->inLoader());
}

// Every device's lost record is said with its target, and the run ends 9 though every device
// was upgraded.
// Records that cannot be written (the file may not grow: ulimit -f 0, SIGXFSZ ignored, as on a
// full disk) are said for each device and counted, and the run ends 9.
TEST_F(CliFleet, LostRecordsAreSaidAndTheRunEndsNine) {
    StartDevices("13", 2, true); // TCP: a serial port's lock file could not be written either
    const QString report = dir.filePath(QStringLiteral("report.jsonl"));
    // The shell, run as root, ignores SIGXFSZ and sets the file-size limit to 0, then replaces
    // itself with the cli. "$0" is the cli path and "$@" the rest of the arguments. Because the
    // signal is ignored, each write to the report fails with an error instead of ending the
    // process.
    const testing::RunAsResult run =
        testing::RunAs(QStringLiteral("root"), QStringLiteral("/bin/sh"),
                       QStringList{QStringLiteral("-c"),
                                   QStringLiteral("trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\""),
                                   QStringLiteral(UPROVIA_CLI_PATH), QStringLiteral("upgrade"),
                                   Firmware("QL300GA2   V1", 256 * 2), QStringLiteral("--json"),
                                   QStringLiteral("--report"), report} +
                           QStringList{QStringLiteral("--tcp"),
                                       QStringLiteral("127.0.0.1:%1").arg(sims[0]->port()),
                                       QStringLiteral("--tcp"),
                                       QStringLiteral("127.0.0.1:%1").arg(sims[1]->port())},
                       60000);
    // Exit 9 though both devices were upgraded.
    EXPECT_EQ(run.exitCode, 9) << run.out.constData() << run.err.constData();
    QSet<QString> said;
    for (const QJsonObject& event : JsonEvents(run.out)) {
        // A report-failed event is expected per device, each naming the report path and its
        // target.
        if (event.value(QStringLiteral("event")).toString() == QStringLiteral("report-failed")) {
            EXPECT_EQ(event.value(QStringLiteral("path")).toString(), report);
            said.insert(event.value(QStringLiteral("target")).toString());
        }
    }
    // Each of the two targets said that its record was lost.
    EXPECT_EQ(said.size(), 2);
    const QList<QJsonObject> events = JsonEvents(run.out);
    ASSERT_FALSE(events.isEmpty());
    const QJsonObject& summary = events.last();
    EXPECT_EQ(summary.value(QStringLiteral("upgraded")).toInt(), 2);
    // Both upgrades count, and so do both lost records.
    EXPECT_EQ(summary.value(QStringLiteral("records_lost")).toInt(), 2);
    EXPECT_EQ(summary.value(QStringLiteral("exit")).toInt(), 9);
    EXPECT_EQ(summary.value(QStringLiteral("verdict")).toString(), QStringLiteral("failed"));
    // Each device's outcome becomes records-lost instead of upgraded.
    for (const QJsonValue device : summary.value(QStringLiteral("devices")).toArray()) {
        EXPECT_EQ(device.toObject().value(QStringLiteral("outcome")).toString(),
                  QStringLiteral("records-lost"));
    }
}

// Killed outright in the middle of a fleet: the report holds whole records only, and the list
// of failed targets, written before the first device, names every target for a rerun.
TEST_F(CliFleet, KilledRunLeavesWholeRecordsAndAFullRerunList) {
    // Devices 1 and 2 wait 20 ms per reply, so device 0 ends first and the others are still busy
    // when the kill comes.
    StartDevices("31", 3, false, [](int index, devsim::DeviceOptions& options) {
        if (index > 0) {
            options.faults.delayMs = 20;
        }
    });
    const QString report = dir.filePath(QStringLiteral("report.jsonl"));
    const QString failedOut = dir.filePath(QStringLiteral("failed.txt"));
    {
        RunningCli cli(QStringList{QStringLiteral("upgrade"), Firmware("QLVXN7    V1", 64 * 16),
                                   QStringLiteral("--json"), QStringLiteral("--report"), report,
                                   QStringLiteral("--failed-out"), failedOut} +
                       Ports());
        // The first result event means one device has ended and the others are still running.
        ASSERT_TRUE(cli.waitUntil([](const QByteArray& out, const QByteArray&) {
            return out.contains("\"event\":\"result\"");
        })) << "a device's end";
        // SIGKILL leaves no chance to finish a record or rewrite the failed list.
        cli.signal(SIGKILL);
    }
    QFile records(report);
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    const QByteArray text = records.readAll();
    // A report that ends with a newline has no torn last line.
    EXPECT_TRUE(text.endsWith('\n')) << text.right(80).constData();
    const QList<QJsonObject> lines = JsonEvents(text);
    EXPECT_GE(lines.size(), 1);
    for (const QJsonObject& record : lines) {
        // Every record in the report, the in-progress ones included, carries an "exit" key.
        EXPECT_TRUE(record.contains(QStringLiteral("exit")));
    }

    QFile failed(failedOut);
    ASSERT_TRUE(failed.open(QIODevice::ReadOnly));
    const QByteArray listed = failed.readAll();
    // Every target is listed, the one that already ended included, because the list was written
    // before the first device and never rewritten. The space after the path keeps one path from
    // matching a longer one.
    for (const auto& sim : sims) {
        EXPECT_TRUE(listed.contains("port=" + sim->slavePath().toUtf8() + ' '))
            << listed.constData();
    }
}

} // namespace
} // namespace uprovia
