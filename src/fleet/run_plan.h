#pragma once

// Every run of devices, whichever front end starts it (the command line's options and targets
// files, the several-devices window's list and its rerun of the failed, the main window's
// steps), is first turned into one checked plan: the targets in the order given with their
// links resolved, which lines are buses and what the kind allows on them, the open-file budget,
// the output files and the one read of the firmware. The runner runs plans only, so a rule
// checked here holds for every front end at once; the front ends parse, show and print.
#include "device_run/device_target.h"
#include "fleet/failure_stop.h"
#include "fleet/fleet_runner.h"
#include "fleet/target_resolution.h"
#include "fleet/tcp_target.h"
#include "report/last_records.h"
#include "station/steps.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace uprovia {

// A file the run writes, and the option (or control) that named it, for messages.
struct PlanFile {
    QString role; // "--report", "--trace", "--failed-out", "the firmware file", ...
    QString path;
};

struct PlanRequest {
    // The file: its path, the header read at selection, its kind (empty: not known), and the
    // one read of its bytes every device is sent. A null read is the main window's rule: the
    // connect reads the file at its end.
    StepInputs common;
    std::vector<GivenTarget> targets; // in the order given
    int jobs = 0;                     // lines at once; 0: all of them
    bool stopOnFailure = false;       // the same as a threshold of 0
    std::optional<FailureThreshold> maxFailed;
    // The first `canary` targets in the order given run first; the rest start only if every
    // one of them was upgraded.
    std::size_t canary = 0;
    std::vector<PlanFile> outputs; // the files the run writes: none may name another
    std::vector<PlanFile> inputs;  // the files it reads (firmware, targets files): never written
    // The soft limit on open files to plan for; none: the process's own, raised to its hard
    // limit first.
    std::optional<std::uint64_t> openFileLimit;
    // Looks up "HOST[:PORT]" (by default FindTcpTarget, which resolves host names once, within
    // 3 s); a front end may answer from what it resolved before.
    std::function<TcpTarget(const QString& hostAndPort)> lookUpHost;
    // Only check the targets and say what is refused; make no plan even when nothing is. A kind
    // that is not known yet leaves out the checks that need it.
    bool checkOnly = false;
    // The operator's name for the run (a site, a ticket), copied into every record; may be empty.
    QString label;
    // A report file: a target whose last record there is this station's and says it was upgraded
    // with this file's SHA-256 is skipped. Empty: every target runs.
    QString skipUpgradedIn;
    // Which records of skipUpgradedIn are this station's (ReaderOf the run's record source).
    RecordReader recordReader;
    // Where the lines are locked while the run holds them; none: DefaultLockFolder().
    std::optional<QString> lockFolder;
};

// Why part of a request cannot run.
struct PlanRefusal {
    enum class Reason {
        Firmware, // the file names no kind of device known here, or could not be read
        Link,     // a TCP address or port that names no device, or line settings that do not parse
        SerialOnly, // a TCP target of a kind reached over a serial port only
        GivenTwice, // the same line and device ID once more
        SharedLine, // devices on one line of a kind that cannot share it
        OpenFiles,  // the lines at once need more open files than the system allows
        SameFile,   // two outputs, or an output and an input, name one file
        Rules,      // rollout rules that contradict each other
        LockFolder, // the folder the lines are locked in cannot be used
    };
    Reason reason = Reason::Link;
    QString why; // what is wrong, without where it was given
    // The request's targets it concerns, in order; empty: the run as a whole. GivenTwice: the
    // target, then the one that named them first. SharedLine: every target on the line.
    std::vector<std::size_t> targets;
};

// A checked run. Only BuildRunPlan makes one.
class RunPlan {
public:
    const StepInputs& common() const { return common_; }
    const std::vector<FleetTarget>& targets() const { return targets_; }
    const std::vector<FleetBus>& buses() const { return buses_; }
    int jobs() const { return jobs_; }
    // Whether a line stops at its first device not upgraded: a threshold of no failures.
    bool stopOnFailure() const { return failureLimit_ && failureLimit_->allowed == 0; }
    // How many devices may end not upgraded before no further device starts; none: no limit.
    const std::optional<FailureLimit>& failureLimit() const { return failureLimit_; }
    std::size_t canary() const { return canary_; }
    // Whether the target is skipped as already upgraded with this file.
    bool skipped(std::size_t target) const { return !skipped_.empty() && skipped_[target]; }
    // Lines of the report read for skipUpgradedIn that are not a record, passed over.
    int unreadableReportLines() const { return unreadableReportLines_; }
    LinesAtOnce linesAtOnce() const { return linesAtOnce_; }
    const std::vector<PlanFile>& outputs() const { return outputs_; }
    // A new UUID for every plan, so the records of many runs merged into one file group by run.
    const QString& runId() const { return runId_; }
    const QString& label() const { return label_; }
    // The folder every line of the run is locked in while its devices run.
    const QString& lockFolder() const { return lockFolder_; }

private:
    friend struct PlanBuilder;
    RunPlan() = default;

    StepInputs common_;
    std::vector<FleetTarget> targets_;
    std::vector<FleetBus> buses_;
    int jobs_ = 0;
    std::optional<FailureLimit> failureLimit_;
    std::size_t canary_ = 0;
    std::vector<bool> skipped_;
    int unreadableReportLines_ = 0;
    LinesAtOnce linesAtOnce_;
    std::vector<PlanFile> outputs_;
    QString runId_;
    QString label_;
    QString lockFolder_;
};

struct PlanResult {
    std::optional<RunPlan> plan; // set when nothing is refused (and not checkOnly)
    // Every refusal: the targets' in the order given, then the run's as a whole.
    std::vector<PlanRefusal> refusals;
    // The targets as far as they could be resolved, one per request target (a refused link
    // leaves its target's settings unset), for a front end that shows them row by row.
    std::vector<FleetTarget> targets;
};

PlanResult BuildRunPlan(const PlanRequest& request);

// A refusal as the command line says it: where the target was given ("FILE:LINE: "), what it
// is, and what is wrong, with a hint at the option or key to use where one helps. `targets`:
// the result's.
QString DescribeRefusal(const PlanRefusal& refusal, const std::vector<FleetTarget>& targets);

// Whether two paths name one file (after links and relative paths are resolved).
bool SameFile(const QString& a, const QString& b);

} // namespace uprovia
