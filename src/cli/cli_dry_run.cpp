/*
 * The dry run checks every line of the plan while interrupts can request a stop, then reports each
 * target and a summary. OkValue and TextOf turn a LineCheck's three states into JSON and text:
 * unset means not looked at, true means reachable and false means not reachable. An interrupt
 * outranks an unreachable line when the exit code is chosen.
 */
#include "cli_dry_run.h"

#include "cli_detail.h"

#include "fleet/line_check.h"
#include "interrupt_signals.h"
#include "station/step_stop.h"

#include <QJsonValue>

namespace uprovia::cli {
namespace {

// An unset ok becomes JSON null, which tells "not looked at" apart from true and false.
QJsonValue OkValue(const LineCheck& check) {
    return check.ok ? QJsonValue(*check.ok) : QJsonValue();
}

QString TextOf(const LineCheck& check) {
    if (!check.ok) {
        return QStringLiteral("not looked at: ") + check.detail;
    }
    return (*check.ok ? QStringLiteral("reachable: ") : QStringLiteral("NOT reachable: ")) +
           check.detail;
}

} // namespace

ExitCode RunDryRun(const StepSetup& setup) {
    StepStop stop;
    std::vector<LineCheck> checks;
    {
        // The InterruptSignals object lives only while CheckLines runs, so an interrupt during the
        // checks requests the stop.
        const InterruptSignals interrupts(stop);
        checks = CheckLines(*setup.plan, stop);
    }
    const std::vector<FleetTarget>& targets = setup.targets();
    int reachable = 0;
    int unreachable = 0;
    int skipped = 0;
    for (std::size_t index = 0; index < targets.size(); ++index) {
        // checks[index] is taken to belong to targets[index], so CheckLines must return at least
        // one entry per target.
        LineCheck& check = checks[index];
        const bool skip = setup.plan->skipped(index);
        // Such a target was neither checked nor skipped and has no detail, which is what a stop
        // leaves behind. It gets a text so its output does not end empty.
        if (!check.ok && !skip && check.detail.isEmpty()) {
            check.detail = QStringLiteral("stopped before its line was looked at");
        }
        skipped += skip ? 1 : 0;
        // Only lines that were looked at are counted; skipped or unchecked targets count as
        // neither reachable nor unreachable.
        if (check.ok) {
            (*check.ok ? reachable : unreachable) += 1;
        }
        if (setup.json) {
            JsonLine plan;
            plan.add(QLatin1StringView("event"), QStringLiteral("plan"))
                .add(QLatin1StringView("target"), TargetName(targets[index]))
                .add(QLatin1StringView("id"), targets[index].deviceId)
                .add(QLatin1StringView("link_ok"), OkValue(check))
                .add(QLatin1StringView("detail"), check.detail)
                .add(QLatin1StringView("skip"), skip);
            AddName(plan, targets[index].name);
            plan.print();
        } else {
            PrintLine(TargetName(targets[index]) + QStringLiteral("  ") + TextOf(check));
        }
    }
    // Take 3 targets with 1 unreachable. Interrupted, the run gives Interrupted; not interrupted,
    // it gives OpenPort; with every checked line reachable, it gives Ok.
    const ExitCode exit = stop.requested()  ? ExitCode::Interrupted
                          : unreachable > 0 ? ExitCode::OpenPort
                                            : ExitCode::Ok;
    if (setup.json) {
        // Nothing was sent to a device, so every target that was not skipped counts as not run.
        // Upgraded, failed, released and records_lost are always 0.
        const int count = static_cast<int>(targets.size());
        JsonLine()
            .add(QLatin1StringView("event"), QStringLiteral("summary"))
            .add(QLatin1StringView("dry_run"), true)
            .add(QLatin1StringView("reachable"), reachable)
            .add(QLatin1StringView("unreachable"), unreachable)
            .add(QLatin1StringView("upgraded"), 0)
            .add(QLatin1StringView("failed"), 0)
            .add(QLatin1StringView("not_run"), count - skipped)
            .add(QLatin1StringView("skipped"), skipped)
            .add(QLatin1StringView("released"), 0)
            .add(QLatin1StringView("records_lost"), 0)
            .add(QLatin1StringView("run_id"), setup.plan->runId())
            .add(QLatin1StringView("label"),
                 setup.plan->label().isEmpty() ? QJsonValue() : QJsonValue(setup.plan->label()))
            .add(QLatin1StringView("exit"), static_cast<int>(exit))
            .print();
    } else {
        // The total leaves out skipped targets. With 5 targets, 2 of them skipped and 3 reachable,
        // the line reads "Dry run: 3 of 3 target(s) reachable, 2 already upgraded; ...".
        PrintLine(QStringLiteral("Dry run: %1 of %2 target(s) reachable%3; nothing was sent to a "
                                 "device and no record was written")
                      .arg(reachable)
                      .arg(targets.size() - static_cast<std::size_t>(skipped))
                      .arg(skipped > 0 ? QStringLiteral(", %1 already upgraded").arg(skipped)
                                       : QString()));
    }
    return exit;
}

} // namespace uprovia::cli
