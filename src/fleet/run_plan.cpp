/*
 * Turns a PlanRequest into a PlanResult. PlanBuilder::build resolves each target's link and
 * refuses repeated targets and lines the kind cannot share. It then checks the firmware, the
 * files, the rollout rules, the open-file budget and the lock folder. Each check appends to one
 * list of refusals rather than stopping, so all of them are reported together. Only an empty list
 * with at least one target yields a RunPlan, filled in build. DescribeRefusal and
 * DescribeBrakeWarning turn results into command-line text.
 */
#include "fleet/run_plan.h"

#include "firmware/device_catalogue.h"
#include "fleet/line_lock.h"
#include "fleet/open_files.h"
#include "link/regular_file.h"
#include "report/last_records.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace uprovia {
namespace {

// "FILE:LINE: " in front of a message about a target from a list.
QString Where(const QString& origin) {
    return origin.isEmpty() ? QString() : origin + QStringLiteral(": ");
}

// The path a file would have once written: an existing file's real path, else the real path of
// its folder with its name, so "out/../r.jsonl" and a link to "r.jsonl" are the same file.
QString RealPath(const QString& path) {
    // canonicalFilePath is empty for a file that does not exist yet, such as an output not written
    // before, so the fallback resolves only its folder. Example: "out/../r.jsonl" with out present
    // and no r.jsonl becomes the current folder's canonical path plus "/r.jsonl".
    const QFileInfo info(path);
    if (const QString canonical = info.canonicalFilePath(); !canonical.isEmpty()) {
        return canonical;
    }
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                            : folder + u'/' + info.fileName();
}

// A threshold with every line started at once has nothing left to stop once a device fails.
std::optional<BrakeWarning> WarnOfBrake(const std::optional<FailureLimit>& limit, std::size_t lines,
                                        LinesAtOnce atOnce) {
    // Without a threshold, or with fewer lines at once than lines in all, later lines still wait
    // to start, so the threshold has something to hold back.
    if (!limit || atOnce.onThreads + atOnce.onFibers < lines) {
        return std::nullopt;
    }
    // A negative allowance counts as zero. Example: allowed 2 gives proposed 3, so with 5 lines
    // all started at once the warning proposes --jobs 3, while with 3 lines there is no warning.
    const auto proposed = static_cast<std::size_t>(std::max(limit->allowed, 0)) + 1;
    if (lines <= proposed) {
        return std::nullopt; // the threshold is passed before the last line starts
    }
    return BrakeWarning{.linesAtOnce = lines,
                        .failuresAllowed = limit->allowed,
                        .option = limit->option,
                        .proposedJobs = proposed};
}

} // namespace

// Resolved paths cover relative paths and symbolic links. On Unix a hard link is caught by
// matching device and inode, and a path either stat cannot reach, such as an output not written
// yet, counts as a different file.
bool SameFile(const QString& a, const QString& b) {
    if (RealPath(a) == RealPath(b)) {
        return true;
    }
#ifdef Q_OS_UNIX
    // Two names of one file (a hard link) have different paths and one inode.
    struct stat first {};
    struct stat second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
#else
    return false;
#endif
}

// Builds the plan step by step; the one place a RunPlan is made.
struct PlanBuilder {
    const PlanRequest& request;
    // The catalogue row of the file's kind, set first in build; null when the kind is not known,
    // which leaves out the checks that need it.
    const CatalogueRow* kind = nullptr;
    PlanResult result;

    // Records the refusal and carries on, so one build gathers every refusal; `targets` holds
    // request indices, empty for the run as a whole.
    void refuse(PlanRefusal::Reason reason, QString why, std::vector<std::size_t> targets = {}) {
        result.refusals.push_back({reason, std::move(why), std::move(targets)});
    }

    // Each target's link as the link takes it: host names looked up once each, the kind's line.
    std::vector<bool> resolveTargets() {
        // result.targets must already be sized to request.targets, as build does; entry i is true
        // once target i has usable link settings.
        std::vector<bool> resolved(request.targets.size(), false);
        QHash<QString, TcpTarget> looked;
        const auto lookUp = request.lookUpHost ? request.lookUpHost : FindTcpTarget;
        for (std::size_t index = 0; index < request.targets.size(); ++index) {
            const GivenTarget& given = request.targets[index];
            FleetTarget& target = result.targets[index];
            target.kind = given.kind;
            target.deviceId = given.deviceId;
            target.origin = given.origin;
            target.name = given.name;
            target.linesBefore = given.linesBefore;
            target.comment = given.comment;
            if (given.kind == LinkKind::Serial) {
                target.settings.ComPortName = given.link;
                // With a known kind the given line text goes through KindLine; with none it is
                // used as written.
                target.settings.ComBaudRate =
                    kind != nullptr ? KindLine(*kind, given.line) : given.line;
                resolved[index] = true;
                continue;
            }
            // Refused before any lookup and left unresolved, so this target takes no part in the
            // repeat and line checks.
            if (kind != nullptr && kind->serialOnly) {
                refuse(PlanRefusal::Reason::SerialOnly,
                       QStringLiteral("the %1 is reached over a serial port only")
                           .arg(QString::fromLatin1(kind->model)),
                       {index});
                continue;
            }
            // Lookups are cached by the exact link text, so many targets on one host and port cost
            // one lookup, and a failed lookup refuses every target naming it.
            auto found = looked.constFind(given.link);
            if (found == looked.cend()) {
                found = looked.insert(given.link, lookUp(given.link));
            }
            if (!found->problem.isEmpty()) {
                refuse(PlanRefusal::Reason::Link, found->problem, {index});
                continue;
            }
            target.settings.NetIP = found->address;
            target.settings.NetPort = found->port;
            target.settings.NetLine = given.line;
            resolved[index] = true;
        }
        return resolved;
    }

    // A device named twice, and lines the kind cannot share; targets refused already, and the
    // repeats, have no say in a line.
    void checkLines(std::vector<bool> ignored) {
        // FindRepeatedTargets reports positions within the vector it is given, so indexOf maps
        // each position in `considered` back to its request index.
        std::vector<FleetTarget> considered;
        std::vector<std::size_t> indexOf;
        for (std::size_t index = 0; index < result.targets.size(); ++index) {
            if (!ignored[index]) {
                considered.push_back(result.targets[index]);
                indexOf.push_back(index);
            }
        }
        for (const RepeatedTarget& again : FindRepeatedTargets(considered)) {
            refuse(PlanRefusal::Reason::GivenTwice, QStringLiteral("given twice"),
                   {indexOf[again.index], indexOf[again.first]});
            // A repeat is then ignored, so it is not also reported as sharing a line with its
            // first mention.
            ignored[indexOf[again.index]] = true;
        }
        // No kind means no line rules; outside checkOnly the run is refused for its firmware later
        // anyway.
        if (kind == nullptr) {
            return;
        }
        for (const RefusedLine& line :
             FindRefusedLines(result.targets, QString::fromLatin1(kind->code), ignored)) {
            // Only the line's targets still in play are named, so refused and repeated ones are
            // not reported twice.
            std::vector<std::size_t> onLine;
            for (const std::size_t index : line.bus.targets) {
                if (!ignored[index]) {
                    onLine.push_back(index);
                }
            }
            refuse(PlanRefusal::Reason::SharedLine, line.why, std::move(onLine));
        }
    }

    void checkFiles() {
        const std::vector<PlanFile>& outputs = request.outputs;
        for (const PlanFile& output : outputs) {
            if (const std::optional<QString> why = WhyNotAFileToWrite(output.path)) {
                refuse(PlanRefusal::Reason::NotAFile,
                       QStringLiteral("%1 \"%2\": %3").arg(output.role, output.path, *why));
            }
        }
        for (const PlanFile& input : request.inputs) {
            if (const std::optional<QString> why = WhyNotAFileToRead(input.path)) {
                refuse(PlanRefusal::Reason::NotAFile,
                       QStringLiteral("%1 \"%2\": %3").arg(input.role, input.path, *why));
            }
        }
        // Each pair of outputs is compared once, and each output against every input. Example:
        // three outputs naming one file give three refusals, for pairs 1–0, 2–0 and 2–1.
        for (std::size_t at = 0; at < outputs.size(); ++at) {
            for (std::size_t earlier = 0; earlier < at; ++earlier) {
                if (SameFile(outputs[at].path, outputs[earlier].path)) {
                    refuse(PlanRefusal::Reason::SameFile,
                           QStringLiteral("%1 and %2 name one file, \"%3\": each would overwrite "
                                          "the other's lines")
                               .arg(outputs[earlier].role, outputs[at].role, outputs[at].path));
                }
            }
            for (const PlanFile& input : request.inputs) {
                if (SameFile(outputs[at].path, input.path)) {
                    refuse(PlanRefusal::Reason::SameFile,
                           QStringLiteral("%1 names %2, \"%3\": it would be overwritten")
                               .arg(outputs[at].role, input.role, input.path));
                }
            }
        }
    }

    void checkOpenFiles(const LinesAtOnce& lines) {
        const std::uint64_t limit =
            request.openFileLimit ? *request.openFileLimit : RaiseOpenFileLimit();
        if (const std::optional<QString> why =
                WhyTooFewFiles(lines.onThreads, lines.onFibers, limit)) {
            refuse(PlanRefusal::Reason::OpenFiles, *why);
        }
    }

    // The targets an earlier run upgraded with the bytes this run sends.
    void markUpgraded(RunPlan& plan) const {
        // A target counts as upgraded when its last record, found by kind, resolved link settings
        // and device ID, satisfies RecordSaysUpgraded for this run's SHA-256. The hash is empty
        // when no firmware was read.
        const LastRecords records = ReadLastRecords(request.skipUpgradedIn, request.recordReader);
        plan.unreadableReportLines_ = records.unreadableLines;
        const QByteArray sha256 =
            request.common.firmware ? request.common.firmware->sha256 : QByteArray();
        // skipped_ gets one entry per target only here. Left empty, RunPlan::skipped reads every
        // target as running.
        plan.skipped_.resize(plan.targets_.size());
        for (std::size_t index = 0; index < plan.targets_.size(); ++index) {
            const FleetTarget& target = plan.targets_[index];
            const auto last = records.byDevice.constFind(
                RecordDeviceKey(target.kind, target.settings, target.deviceId));
            plan.skipped_[index] =
                last != records.byDevice.cend() && RecordSaysUpgraded(*last, sha256);
        }
    }

    PlanResult build() {
        kind = FindCatalogueRowOfKind(request.common.deviceTypeCode);
        result.targets.resize(request.targets.size());
        const std::vector<bool> resolved = resolveTargets();
        // Targets whose link did not resolve start out ignored, so they neither repeat nor share a
        // line.
        std::vector<bool> ignored(resolved.size());
        for (std::size_t index = 0; index < resolved.size(); ++index) {
            ignored[index] = !resolved[index];
        }
        checkLines(std::move(ignored));
        // Check-only requests stop after the targets' own checks, so the firmware, files, rules,
        // open files and lock folder go unchecked and no plan is made.
        if (request.checkOnly) {
            return std::move(result);
        }
        if (kind == nullptr) {
            refuse(PlanRefusal::Reason::Firmware,
                   QStringLiteral("the firmware file names no kind of device known here"));
        } else if (request.common.firmware && !request.common.firmware->image) {
            refuse(PlanRefusal::Reason::Firmware,
                   QStringLiteral("the firmware file \"%1\" could not be read as an image")
                       .arg(request.common.filePath));
        }
        checkFiles();
        // Refused even for --max-failed 0, since --stop-on-failure already means a threshold of
        // none.
        if (request.stopOnFailure && request.maxFailed) {
            refuse(PlanRefusal::Reason::Rules,
                   QStringLiteral("--stop-on-failure is --max-failed 0: give one of them"));
        }
        const LinesAtOnce lines = CountLinesAtOnce(result.targets, request.jobs);
        checkOpenFiles(lines);
        const QString lockFolder = request.lockFolder.value_or(DefaultLockFolder());
        if (const std::optional<QString> why = WhyNoLockFolder(lockFolder)) {
            refuse(PlanRefusal::Reason::LockFolder, *why);
        }
        if (!result.refusals.empty() || result.targets.empty()) {
            return std::move(result);
        }
        RunPlan plan;
        plan.common_ = request.common;
        plan.targets_ = result.targets;
        plan.buses_ = GroupIntoBuses(plan.targets_);
        plan.jobs_ = request.jobs;
        // --stop-on-failure becomes a limit of zero failures carrying its own option name and
        // brake, so the runner sees one kind of limit.
        if (request.stopOnFailure) {
            plan.failureLimit_ = FailureLimit{.allowed = 0,
                                              .option = QStringLiteral("--stop-on-failure"),
                                              .brake = NotRunCause::StopOnFailure};
        } else if (request.maxFailed) {
            plan.failureLimit_ = LimitOf(*request.maxFailed, plan.targets_.size());
        }
        // Canaries are capped at the target count: 10 over 4 targets become 4.
        plan.canary_ = std::min(request.canary, plan.targets_.size());
        if (!request.skipUpgradedIn.isEmpty()) {
            markUpgraded(plan);
        }
        plan.linesAtOnce_ = lines;
        // Lines here are the grouped buses, not the targets.
        plan.brakeWarning_ = WarnOfBrake(plan.failureLimit_, plan.buses_.size(), lines);
        plan.outputs_ = request.outputs;
        // A fresh UUID on every build, so two plans from one request still differ.
        plan.runId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
        plan.label_ = request.label;
        plan.steps_ = request.steps;
        plan.lockFolder_ = lockFolder;
        result.plan = std::move(plan);
        return std::move(result);
    }
};

QString DescribeBrakeWarning(const BrakeWarning& warning) {
    // Example: 5 lines, --max-failed allowing 2 and a proposal of 3 give "...(5 lines):
    // --max-failed can only stop... --jobs 3 (the failures allowed, 2, plus one) lets it act".
    return QStringLiteral("every line starts at once (%1 lines): %2 can only stop devices not yet "
                          "started, and none would be left to stop; --jobs %3 (the failures "
                          "allowed, %4, plus one) lets it act")
        .arg(warning.linesAtOnce)
        .arg(warning.option)
        .arg(warning.proposedJobs)
        .arg(warning.failuresAllowed);
}

PlanResult BuildRunPlan(const PlanRequest& request) {
    PlanBuilder builder{request, nullptr, {}};
    return builder.build();
}

QString DescribeRefusal(const PlanRefusal& refusal, const std::vector<FleetTarget>& targets) {
    // `targets` must be the result's list, since refusal indices point into it; a run-wide refusal
    // is printed as it stands.
    if (refusal.targets.empty()) {
        return refusal.why;
    }
    const FleetTarget& target = targets[refusal.targets.front()];
    switch (refusal.reason) {
    case PlanRefusal::Reason::SerialOnly:
        // No origin means the target came from the command line, so the hint names --port there
        // and the targets file's key otherwise.
        return Where(target.origin) + refusal.why +
               (target.origin.isEmpty() ? QStringLiteral("; use --port")
                                        : QStringLiteral("; use port="));
    case PlanRefusal::Reason::GivenTwice: {
        // GivenTwice stores the repeat first and the earlier target last.
        const FleetTarget& first = targets[refusal.targets.back()];
        const QString earlier = first.origin.isEmpty() ? QStringLiteral("on the command line")
                                                       : QStringLiteral("at ") + first.origin;
        return QStringLiteral("%1%2 is given twice (first %3)")
            .arg(Where(target.origin), TargetName(target), earlier);
    }
    case PlanRefusal::Reason::SharedLine: {
        if (refusal.targets.size() < 2) {
            return Where(target.origin) + refusal.why;
        }
        // The message is placed at the second target's origin and names the first as its partner.
        const FleetTarget& second = targets[refusal.targets[1]];
        return QStringLiteral("%1%2 shares its line with %3: %4")
            .arg(Where(second.origin), TargetName(second), TargetName(target), refusal.why);
    }
    default:
        return Where(target.origin) + refusal.why;
    }
}

} // namespace uprovia
