#include "fleet/run_end.h"

#include "fleet/fleet_runner.h"

#include <algorithm>
#include <array>
#include <utility>

namespace uprovia {
namespace {

// Each brake and the cause of the devices it kept back, most telling first: when several held
// devices back in one run, the verdict names the first of this list that did. An interrupt is
// what the operator asked for and outranks the rest; a canary decides for the whole run.
constexpr std::array kBrakes{
    std::pair{StoppedBy::Interrupt, NotRunCause::Interrupt},
    std::pair{StoppedBy::Canary, NotRunCause::Canary},
    std::pair{StoppedBy::StopOnFailure, NotRunCause::StopOnFailure},
    std::pair{StoppedBy::MaxFailed, NotRunCause::MaxFailed},
    std::pair{StoppedBy::LineHeld, NotRunCause::LineHeld},
    std::pair{StoppedBy::LineStop, NotRunCause::LineStop},
};

StoppedBy StoppedByOf(const std::vector<DeviceRun>& runs) {
    for (const auto& brake : kBrakes) {
        const NotRunCause cause = brake.second; // a plain name: lambdas capture no bindings
        const bool kept = std::any_of(runs.begin(), runs.end(), [&](const DeviceRun& run) {
            // A device a stop ended while it ran was stopped by it as much as one not started.
            return run.notRunCause == cause || (cause == NotRunCause::Interrupt && run.ran &&
                                                run.outcome() == DeviceOutcome::Interrupted);
        });
        if (kept) {
            return brake.first;
        }
    }
    return StoppedBy::Nothing;
}

} // namespace

const char* StoppedByKey(StoppedBy stoppedBy) {
    switch (stoppedBy) {
    case StoppedBy::Nothing:
        return nullptr;
    case StoppedBy::Canary:
        return "canary";
    case StoppedBy::MaxFailed:
        return "max-failed";
    case StoppedBy::StopOnFailure:
        return "stop-on-failure";
    case StoppedBy::LineStop:
        return "line-stop";
    case StoppedBy::LineHeld:
        return "line-held";
    case StoppedBy::Interrupt:
        return "interrupt";
    }
    return nullptr;
}

DeviceOutcome OutcomeWithRecord(DeviceOutcome outcome, bool recordKept) {
    const bool endedWell = outcome == DeviceOutcome::Upgraded ||
                           outcome == DeviceOutcome::Identical ||
                           outcome == DeviceOutcome::Connected;
    return !recordKept && endedWell ? DeviceOutcome::RecordsLost : outcome;
}

void RunEnd::recordLost(std::size_t target) {
    outcomes.at(target) = OutcomeWithRecord(outcomes.at(target), false);
    otherRecordLost();
}

void RunEnd::otherRecordLost() {
    ok = false;
    exit = ExitWithRecords(exit, false);
}

RunEnd DecideRunEnd(const std::vector<DeviceRun>& runs) {
    RunEnd end;
    end.outcomes.reserve(runs.size());
    for (const DeviceRun& run : runs) {
        end.outcomes.push_back(run.outcome());
    }
    end.counts = CountRuns(runs);
    end.ok = std::all_of(end.outcomes.begin(), end.outcomes.end(), OutcomeIsDone);
    end.stoppedBy = StoppedByOf(runs);
    end.exit = FleetExit(runs);
    return end;
}

} // namespace uprovia
