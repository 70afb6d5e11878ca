/*
 * Runs the device steps (connect, upgrade, verify) behind the step subcommands. RunStepSubcommand
 * builds the parser with AddStepOptions, then PrepareStep reads the targets and options, checks
 * the firmware file and its SHA-256, builds the run plan and opens the output files into a
 * StepSetup. The setup then goes to a dry run, to the fleet runner for several targets or
 * --skip-upgraded, or to RunSteps for a single device. RunSteps takes the line lock, runs the
 * device with an in-progress record written before erasing, then writes the final record and the
 * failed-targets list and prints the result. The order is kept so that nothing touches a device or
 * creates an output file until every check has passed.
 */
#include "cli_step.h"

#include "any_link/switching_link.h"
#include "cli_detail.h"
#include "cli_dry_run.h"
#include "cli_failed_targets.h"
#include "cli_firmware.h"
#include "cli_fleet.h"
#include "cli_report.h"
#include "cli_targets.h"
#include "cli_trace.h"
#include "cli_view.h"
#include "device_run/device_record.h"
#include "device_run/device_run.h"
#include "fleet/line_check.h"
#include "fleet/line_lock.h"
#include "fleet/run_end.h"
#include "interrupt_signals.h"
#include "link/clock.h"
#include "report/step_ends.h"
#include "station/step_stop.h"
#include "trace/maybe_traced_link.h"

#include <QCoreApplication>

#include <variant>

namespace uprovia::cli {
namespace {

// The step a result names when no step 3 ran on the device.
QString StepOf(DeviceSteps steps) {
    // Used only for results of devices that were never run, so the step is named from the
    // requested steps.
    switch (steps) {
    case DeviceSteps::ConnectOnly:
        return QStringLiteral("connect");
    case DeviceSteps::ConnectAndUpgrade:
    case DeviceSteps::ConnectAndUpgradeUnlessSame:
        return QStringLiteral("upgrade");
    case DeviceSteps::ConnectAndVerify:
        return QStringLiteral("verify");
    }
    // Reached only for a value outside the enum; it falls back to the connect step.
    return QStringLiteral("connect");
}

// `name`: what the device is on site (a targets file's name=), said when it has one.
void PrintResult(CliView& view, bool json, const QString& step, ExitCode exit,
                 const QString& detail, std::optional<int> differsAtBlock, DeviceOutcome outcome,
                 const QString& name) {
    view.finishBar();
    // An interrupted step ends on no text of the table: the operator knows why it ended.
    const bool interrupted = exit == ExitCode::Interrupted;
    // An interrupted step prints a null row in JSON and the word Interrupted as its text instead
    // of the table's last row.
    const QJsonValue row = interrupted ? QJsonValue() : QJsonValue(view.lastRow());
    const QString text = interrupted ? QStringLiteral("Interrupted") : view.text(view.lastRow());
    if (json) {
        JsonLine result;
        result.add(QLatin1StringView("event"), QStringLiteral("result"))
            .add(QLatin1StringView("step"), step)
            .add(QLatin1StringView("row"), row)
            .add(QLatin1StringView("text"), text)
            .add(QLatin1StringView("exit"), static_cast<int>(exit));
        // differs_at_block appears only when the step found a differing block; otherwise the key
        // is absent.
        if (differsAtBlock) {
            result.add(QLatin1StringView("differs_at_block"), *differsAtBlock);
        }
        AddDetail(result, detail);
        result.add(QLatin1StringView("outcome"), QString::fromLatin1(OutcomeKey(outcome)));
        AddName(result, name);
        result.print();
    } else {
        PrintLine(text);
        PrintDetail(detail);
    }
}

// A device the step never started (its line held by another station): no table row to end on.
void PrintNotRun(bool json, const QString& step, ExitCode exit, const QString& why,
                 DeviceOutcome outcome, const QString& name) {
    if (json) {
        JsonLine result;
        // The row is null because the device produced no table row; the text is always "Not run".
        result.add(QLatin1StringView("event"), QStringLiteral("result"))
            .add(QLatin1StringView("step"), step)
            .add(QLatin1StringView("row"), QJsonValue())
            .add(QLatin1StringView("text"), QStringLiteral("Not run"))
            .add(QLatin1StringView("exit"), static_cast<int>(exit));
        AddDetail(result, why);
        result.add(QLatin1StringView("outcome"), QString::fromLatin1(OutcomeKey(outcome)));
        AddName(result, name);
        result.print();
    } else {
        PrintLine(QStringLiteral("Not run"));
        PrintDetail(why);
    }
}

// The --report and --failed-out files are opened before any device is touched: a run whose
// record could not be kept does not start.
std::optional<QString> OpenOutputs(const QCommandLineParser& parser, bool severalDevices,
                                   StepSetup& setup) {
    // A dry run opens nothing; it returns the first output that could not be written, prefixed by
    // its role, such as "--report: ...".
    if (setup.dryRun) {
        // A dry run writes nothing, and says now what a run would refuse.
        for (const PlanFile& output : setup.plan->outputs()) {
            if (const std::optional<QString> why = WhyNotWritable(output.path)) {
                return QStringLiteral("%1: %2").arg(output.role, *why);
            }
        }
        return std::nullopt;
    }
    if (parser.isSet(QStringLiteral("report"))) {
        const QString path = parser.value(QStringLiteral("report"));
        // The report file is opened for appending, so earlier records stay; a failure refuses the
        // whole run before any device.
        auto report = std::make_shared<ReportFile>();
        QString problem;
        if (!report->open(path, &problem)) {
            return QStringLiteral("cannot open the report file \"%1\" for appending: %2")
                .arg(path, problem);
        }
        setup.report = std::move(report);
    }
    // --failed-out exists only for the several-device subcommands, so a connect-only run never
    // writes the list.
    if (severalDevices && parser.isSet(QStringLiteral("failed-out"))) {
        const QString path = parser.value(QStringLiteral("failed-out"));
        // Until the run's end replaces it, the list holds every target: a run cut short leaves
        // a list that retries them all.
        std::vector<FailedTarget> notYetRun;
        for (const FleetTarget& target : setup.targets()) {
            notYetRun.push_back({target, QStringLiteral("not run yet: the run has not ended")});
        }
        QString problem;
        // The full list is written now: if the run stops before its end rewrites the file, every
        // target is listed for a retry.
        if (!WriteFailedTargets(path, notYetRun, &problem)) {
            return QStringLiteral("cannot write the failed-targets file \"%1\": %2")
                .arg(path, problem);
        }
        // The path is kept only after a successful write; RunSteps rewrites the list only when it
        // is set.
        setup.failedOutPath = path;
    }
    return std::nullopt;
}

// The files the run writes, as the options name them.
std::vector<PlanFile> OutputFiles(const QCommandLineParser& parser, bool severalDevices) {
    std::vector<PlanFile> outputs;
    // The role of each output is the option name with "--" in front, which OpenOutputs shows when
    // a dry run refuses it.
    QStringList options = {QStringLiteral("report"), QStringLiteral("trace")};
    if (severalDevices) {
        options.append(QStringLiteral("failed-out"));
    }
    for (const QString& option : options) {
        if (parser.isSet(option)) {
            outputs.push_back({QStringLiteral("--") + option, parser.value(option)});
        }
    }
    return outputs;
}

// Lines at once without --jobs: every line of a run up to a thousand or so, which a 2-core
// machine runs at once at about 80 MiB; past that threads and memory stay bounded and the
// further lines wait for a free one.
constexpr int kDefaultJobs = 1024;
// An unset --jobs gives kDefaultJobs; a value that is not a number, 0 or negative gives nullopt,
// which PrepareStep turns into a usage error.
std::optional<int> ReadJobs(const QCommandLineParser& parser) {
    if (!parser.isSet(QStringLiteral("jobs"))) {
        return kDefaultJobs;
    }
    bool ok = false;
    const int jobs = parser.value(QStringLiteral("jobs")).toInt(&ok);
    return ok && jobs > 0 ? std::optional(jobs) : std::nullopt;
}

// A report read for --skip-upgraded with lines that are not records: they were passed over,
// and the file is left as it is.
void SayUnreadableReportLines(const QString& path, int lines, bool json) {
    PrintError(QStringLiteral("the report file \"%1\": %2 line(s) are not records and were passed "
                              "over; the file is left as it is")
                   .arg(path)
                   .arg(lines));
    if (json) {
        JsonLine()
            .add(QLatin1StringView("event"), QStringLiteral("report-unreadable"))
            .add(QLatin1StringView("path"), path)
            .add(QLatin1StringView("lines"), lines)
            .print();
    }
}

// --max-failed and --canary into the plan's request; the problem when one does not parse.
std::optional<QString> ReadRolloutRules(const QCommandLineParser& parser, PlanRequest& request) {
    if (parser.isSet(QStringLiteral("max-failed"))) {
        // A threshold that does not parse leaves maxFailed empty, which is the signal for the
        // error below.
        request.maxFailed = ParseFailureThreshold(parser.value(QStringLiteral("max-failed")));
        if (!request.maxFailed) {
            return QStringLiteral("--max-failed takes a number of devices (N) or a percentage of "
                                  "the targets (P%, 0 to 100)");
        }
    }
    if (parser.isSet(QStringLiteral("canary"))) {
        const std::optional<std::size_t> canary =
            ParseCanary(parser.value(QStringLiteral("canary")));
        if (!canary) {
            return QStringLiteral("--canary takes a number of targets from 1 up");
        }
        request.canary = *canary;
    }
    return std::nullopt;
}

} // namespace

// Every record of the run carries the station's name, version and language plus the plan's run ID
// and label, so records of one run can be grouped.
RecordSource StepSetup::recordSource() const {
    RecordSource source = StationRecordSource(
        QCoreApplication::applicationName(), QCoreApplication::applicationVersion(), languageIndex);
    source.runId = plan->runId();
    source.label = plan->label();
    return source;
}

void AddStepOptions(QCommandLineParser& parser, DeviceSteps steps) {
    // Connect-only is the one single-device subcommand; it gets a single --id and none of the
    // fleet options below.
    const bool severalDevices = steps != DeviceSteps::ConnectOnly;
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The .QLB firmware file."));
    const QString repeated = severalDevices ? QStringLiteral(" May be repeated.") : QString();
    parser.addOption({QStringLiteral("port"),
                      QStringLiteral("Serial port: COM3, ttyUSB0 or a full path.") + repeated,
                      QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("line"),
                      QStringLiteral("Line settings for --port (default \"19200,e,8,1\"); with "
                                     "--tcp, the line behind a serial device server."),
                      QStringLiteral("TEXT"), QStringLiteral("19200,e,8,1")});
    parser.addOption({QStringLiteral("tcp"),
                      QStringLiteral("TCP: the device's IPv4 address or host name (resolved "
                                     "once, within 3 s), port 1 to 65535, 5003 by default.") +
                          repeated,
                      QStringLiteral("HOST[:PORT]")});
    if (severalDevices) {
        parser.addOption(
            {QStringLiteral("id"),
             QStringLiteral("Device IDs, 0 to 9999: one, or a list such as 1,4,10-20 (default "
                            "1). Each ID on each --port and --tcp."),
             QStringLiteral("IDS"), QStringLiteral("1")});
    } else {
        parser.addOption({QStringLiteral("id"), QStringLiteral("Device ID, 0 to 9999 (default 1)."),
                          QStringLiteral("N"), QStringLiteral("1")});
    }
    parser.addOption({QStringLiteral("lang"),
                      QStringLiteral("Language of the texts: en, zh-CN or zh-TW (default en)."),
                      QStringLiteral("LANG"), QStringLiteral("en")});
    parser.addOption(
        {QStringLiteral("json"), QStringLiteral("Print the step's events as JSON Lines.")});
    parser.addOption({QStringLiteral("expect-sha256"),
                      QStringLiteral("Refuse the file unless its SHA-256 is HEX (64 hexadecimal "
                                     "digits)."),
                      QStringLiteral("HEX")});
    AddTraceOption(parser);
    parser.addOption({QStringLiteral("report"),
                      QStringLiteral("Append one JSON Lines record per device to FILE."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("lock-dir"),
                      QStringLiteral("Lock each line in DIR while this run uses it (default: "
                                     "$UPROVIA_LOCK_DIR, else %1, which the package makes); a "
                                     "line another station holds is not touched.")
                          .arg(SharedLockFolder()),
                      QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("label"),
                      QStringLiteral("Copy TEXT (a site, a ticket) into every record and the "
                                     "summary, beside the run's own run_id."),
                      QStringLiteral("TEXT")});
    // Connect-only stops here; the options after this point are fleet options.
    if (!severalDevices) {
        return;
    }
    parser.addOption({QStringLiteral("targets"),
                      QStringLiteral("Read targets from FILE, one a line: port=NAME or "
                                     "tcp=HOST[:PORT], then id=N and line=TEXT; '#' starts a "
                                     "comment."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("dry-run"),
                      QStringLiteral("Check the file, the targets and the outputs, connect to each "
                                     "TCP target and close, look up each serial port without "
                                     "opening it; send nothing, write no record.")});
    parser.addOption({QStringLiteral("jobs"),
                      QStringLiteral("Run at most N lines (ports or addresses) at once (default: "
                                     "1024)."),
                      QStringLiteral("N")});
    parser.addOption({QStringLiteral("stop-on-failure"),
                      QStringLiteral("Stop the run at the first device that fails: no further "
                                     "device starts on any line (--max-failed 0).")});
    parser.addOption({QStringLiteral("max-failed"),
                      QStringLiteral("Once more than N devices (or P percent of the targets, "
                                     "rounded down) were not upgraded, start no further device; "
                                     "each is \"Not run\"."),
                      QStringLiteral("N|P%")});
    // Verify does not upgrade, so it is offered neither skip option.
    if (steps != DeviceSteps::ConnectAndVerify) {
        parser.addOption(
            {QStringLiteral("skip-upgraded"),
             QStringLiteral("With --report FILE: skip a target whose last record in FILE says "
                            "this station upgraded it with this file's SHA-256 (\"Already "
                            "upgraded\"); it is not contacted.")});
        parser.addOption(
            {QStringLiteral("skip-identical"),
             QStringLiteral("Read each device's flash back first: a device that already holds "
                            "the file's image is not erased or written, only started again "
                            "(outcome \"identical\", counted with the skipped).")});
    }
    parser.addOption({QStringLiteral("canary"),
                      QStringLiteral("Run the first N targets first; the others start only if "
                                     "all N were upgraded."),
                      QStringLiteral("N")});
    parser.addOption({QStringLiteral("failed-out"),
                      QStringLiteral("Write the targets that were not upgraded to FILE, in the "
                                     "--targets format, for a rerun."),
                      QStringLiteral("FILE")});
}

std::optional<ExitCode> PrepareStep(const QCommandLineParser& parser, const Subcommand& subcommand,
                                    bool severalDevices, StepSetup& setup) {
    QString problem;
    const std::optional<std::vector<GivenTarget>> given =
        ReadGivenTargets(ReadTargetOptions(parser, severalDevices), &problem);
    if (!given) {
        return UsageError(subcommand, problem);
    }
    const QString lang = parser.value(QStringLiteral("lang"));
    const QStringList languages = {QStringLiteral("en"), QStringLiteral("zh-CN"),
                                   QStringLiteral("zh-TW")};
    if (!languages.contains(lang)) {
        return UsageError(subcommand, QStringLiteral("--lang takes en, zh-CN or zh-TW"));
    }
    // The index follows the list's order: 0 for en, 1 for zh-CN, 2 for zh-TW.
    setup.languageIndex = static_cast<int>(languages.indexOf(lang));
    setup.json = parser.isSet(QStringLiteral("json"));
    PlanRequest request;
    request.steps = setup.steps;
    if (severalDevices) {
        const std::optional<int> jobs = ReadJobs(parser);
        if (!jobs) {
            return UsageError(subcommand, QStringLiteral("--jobs takes a number from 1 up"));
        }
        request.jobs = *jobs;
        request.stopOnFailure = parser.isSet(QStringLiteral("stop-on-failure"));
        if (const auto refused = ReadRolloutRules(parser, request)) {
            return UsageError(subcommand, *refused);
        }
        // The steps check comes first because verify's parser has no --skip-upgraded option to ask
        // about.
        if (setup.steps != DeviceSteps::ConnectAndVerify &&
            parser.isSet(QStringLiteral("skip-upgraded"))) {
            // The skip reads the same file the run appends to, so --skip-upgraded without --report
            // is refused.
            if (!parser.isSet(QStringLiteral("report"))) {
                return UsageError(subcommand,
                                  QStringLiteral("--skip-upgraded reads the --report file: give "
                                                 "--report FILE"));
            }
            request.skipUpgradedIn = parser.value(QStringLiteral("report"));
            // The reader is built from a station record source so it can recognise this station's
            // own records in the report file.
            request.recordReader = ReaderOf(StationRecordSource(
                QCoreApplication::applicationName(), QCoreApplication::applicationVersion(), 0));
        }
    }

    // The value is empty when the option is absent, and an empty value below means no hash was
    // asked for.
    const QByteArray expected = parser.value(QStringLiteral("expect-sha256")).toLatin1();
    if (parser.isSet(QStringLiteral("expect-sha256")) && !IsSha256Hex(expected)) {
        return UsageError(subcommand,
                          QStringLiteral("--expect-sha256 takes 64 hexadecimal digits"));
    }

    // The file is checked before the link is touched: a device is never put into its loader
    // with nothing to send.
    const QString path = parser.positionalArguments().value(1);
    // The same check as the info subcommand, here with a problem text for the JSON result below.
    std::optional<CheckedFirmware> firmware = CheckFirmwareFile(path, &problem);
    if (!firmware) {
        if (setup.json) {
            // In JSON mode the failure is also given as a result event, so a consumer of the
            // events sees how the step ended.
            PrintFirmwareFileResult(subcommand.name, setup.languageIndex, problem);
        }
        return ExitCode::FirmwareFile;
    }
    // The hash is compared on the file's snapshot only after the file itself has passed its
    // checks.
    if (!expected.isEmpty()) {
        problem = WhyNotExpectedSha256(*firmware->snapshot, expected);
        if (!problem.isEmpty()) {
            PrintError(QStringLiteral("firmware file \"%1\": %2").arg(path, problem));
            if (setup.json) {
                PrintFirmwareFileResult(subcommand.name, setup.languageIndex, problem);
            }
            return ExitCode::FirmwareFile;
        }
    }
    // The image is moved out; from here on only the snapshot, header and row of `firmware` are
    // used.
    setup.checkedImage = std::move(firmware->image);
    setup.file = FactsOf(*firmware->snapshot);

    request.common.filePath = path;
    request.common.headerText = firmware->header;
    request.common.deviceTypeCode = QString::fromLatin1(firmware->row->code);
    request.common.firmware = firmware->snapshot;
    request.targets = *given;
    request.label = parser.value(QStringLiteral("label"));
    if (parser.isSet(QStringLiteral("lock-dir"))) {
        request.lockFolder = parser.value(QStringLiteral("lock-dir"));
    }
    setup.dryRun = severalDevices && parser.isSet(QStringLiteral("dry-run"));
    request.outputs = OutputFiles(parser, severalDevices);
    request.inputs.push_back({QStringLiteral("the firmware file"), path});
    for (const QString& list : parser.values(QStringLiteral("targets"))) {
        request.inputs.push_back({QStringLiteral("the targets file"), list});
    }
    // A refused plan is reported through its first refusal only, as a usage error; nothing has
    // been opened yet.
    PlanResult planned = BuildRunPlan(request);
    if (!planned.plan) {
        return UsageError(subcommand, DescribeRefusal(planned.refusals.front(), planned.targets));
    }
    setup.plan = std::move(planned.plan);
    // Unreadable report lines are reported but do not stop the run; the plan was still built.
    if (const int unreadable = setup.plan->unreadableReportLines(); unreadable > 0) {
        SayUnreadableReportLines(request.skipUpgradedIn, unreadable, setup.json);
    }
    const FleetTarget& first = setup.targets().front();
    // The inputs are built for the first target, which is also the one RunSteps runs.
    setup.inputs = DeviceInputs(setup.plan->common(), first);

    // Outputs are opened last, so a command line refused by any earlier check never creates or
    // truncates a file.
    if (const std::optional<QString> refused = OpenOutputs(parser, severalDevices, setup)) {
        return UsageError(subcommand, *refused);
    }
    return std::nullopt;
}

ExitCode RunSteps(const StepSetup& setup, DeviceSteps steps, TraceFile* traceFile) {
    SystemClock clock;
    SwitchingLink switching(clock);
    // The traced link wraps the switching link, and traces only when a trace file was given.
    MaybeTracedLink traced(switching, clock, traceFile);
    CliView view(setup.languageIndex, setup.json, setup.checkedImage.BlockSize);
    StepStop stop;
    // `interrupts` lives until RunSteps returns, so it holds `stop` through every step on the
    // device.
    const InterruptSignals interrupts(stop);

    const FleetTarget& target = setup.targets().front();
    // The line is this station's alone while the steps use it, as every line of a fleet run is.
    auto lineLock = LineLock::take(setup.plan->lockFolder(), BusKey(target));
    DeviceRun run;
    bool recordLostBefore = false; // the record of the device being written
    // A line held by another station is never touched: the run is marked not run with the holder's
    // reason and RunDevice is not called.
    if (auto* held = std::get_if<QString>(&lineLock)) {
        run.lineHeldElsewhere = true;
        run.notRunCause = NotRunCause::LineHeld;
        run.notRunWhy = *held;
    } else {
        bool inProgressLost = false;
        // Before the device is erased, an in-progress record goes to the report, so a step cut
        // short during erase or write still leaves a record.
        const auto beforeErasing = [&](const DeviceRun& soFar) {
            if (setup.report) {
                inProgressLost = !AppendRecord(
                    *setup.report,
                    InProgressRecordLine(setup.recordSource(), setup.file,
                                         DeviceInputs(setup.inputs, target), soFar, target.name),
                    setup.json);
            }
        };
        run = RunDevice(setup.inputs, target,
                        {.link = traced.link(),
                         .clock = clock,
                         .stop = &stop,
                         .trace = traced.trace(),
                         .beforeErasing = beforeErasing},
                        view, steps);
        // The flag is copied out because `inProgressLost` ends with this block.
        recordLostBefore = inProgressLost;
    }
    // A single-device run is decided the same way as a fleet, from a list of one run.
    RunEnd end = DecideRunEnd({run});
    if (recordLostBefore) {
        end.otherRecordLost();
    }
    if (setup.report &&
        !AppendRecord(*setup.report,
                      DeviceRecordLine(setup.recordSource(), setup.file,
                                       DeviceInputs(setup.inputs, target), run, target.name),
                      setup.json)) {
        // The final record is that of device 0, the only device of this run.
        end.recordLost(0);
    }
    if (!setup.failedOutPath.isEmpty()) {
        const ExitCode exit = end.exit;
        std::vector<FailedTarget> failed;
        // An Ok or ReportFailed exit writes an empty list, replacing the list of every target that
        // OpenOutputs wrote.
        if (exit != ExitCode::Ok && exit != ExitCode::ReportFailed) {
            // The reason is "Not run " with the holder's reason, "Interrupted", or the text of the
            // table's last row.
            const QString why = !run.ran ? QStringLiteral("Not run ") + run.notRunWhy
                                : exit == ExitCode::Interrupted ? QStringLiteral("Interrupted")
                                                                : view.text(view.lastRow());
            failed.push_back({target, why});
        }
        // A list that cannot be written is counted with the other lost records.
        if (!WriteFailedTargets(setup.failedOutPath, failed)) {
            end.otherRecordLost();
        }
    }
    // A device never run has no table row, so it ends with the not-run result and StepOf's step
    // name.
    if (!run.ran) {
        PrintNotRun(setup.json, StepOf(steps), end.exit, run.notRunWhy, end.outcomes.front(),
                    target.name);
        return end.exit;
    }
    // With an upgrade phase the step, detail and differing block come from it; otherwise from the
    // connect phase, named "connect".
    PrintResult(view, setup.json, run.upgrade ? StepName(*run.upgrade) : QStringLiteral("connect"),
                end.exit, run.upgrade ? run.upgrade->detail : run.connect.detail,
                run.upgrade ? run.upgrade->firstDifferingBlock : std::nullopt, end.outcomes.front(),
                target.name);
    return end.exit;
}

ExitCode RunStepSubcommand(const Subcommand& subcommand, const QStringList& arguments,
                           DeviceSteps steps) {
    QCommandLineParser parser;
    BeginParser(parser, subcommand);
    AddStepOptions(parser, steps);
    // Exactly two positional arguments: the subcommand name and FILE.
    if (const auto exit = ParseCommandLine(parser, subcommand, arguments, 2, 2)) {
        return *exit;
    }
    const bool severalDevices = steps != DeviceSteps::ConnectOnly;
    StepSetup setup;
    setup.steps = steps;
    // --skip-identical turns a plain upgrade into one that skips identical devices; `steps` keeps
    // the requested value for the checks below.
    if (steps == DeviceSteps::ConnectAndUpgrade && parser.isSet(QStringLiteral("skip-identical"))) {
        setup.steps = DeviceSteps::ConnectAndUpgradeUnlessSame;
    }
    if (const auto exit = PrepareStep(parser, subcommand, severalDevices, setup)) {
        return *exit;
    }
    if (setup.dryRun) {
        // A dry run returns before the trace file is opened, so it creates no trace file.
        return RunDryRun(setup);
    }
    std::unique_ptr<TraceFile> trace;
    if (const auto exit = OpenTraceOption(parser, subcommand, trace)) {
        return *exit;
    }
    // Skipping is the runner's: one target goes its way too, and ends with the summary.
    if (setup.targets().size() > 1 || (severalDevices && steps != DeviceSteps::ConnectAndVerify &&
                                       parser.isSet(QStringLiteral("skip-upgraded")))) {
        return RunFleetSteps(setup, trace.get());
    }
    return RunSteps(setup, setup.steps, trace.get());
}

} // namespace uprovia::cli
