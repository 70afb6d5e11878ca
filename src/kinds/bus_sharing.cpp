#include "kinds/bus_sharing.h"

#include "commands/command_text.h"
#include "kinds/kind_profile.h"

#include <algorithm>
#include <initializer_list>

namespace uprovia {
namespace {

constexpr int kIdDigits = 4;

int PowerOfTen(int digits) {
    int power = 1;
    for (int digit = 0; digit < digits; ++digit) {
        power *= 10;
    }
    return power;
}

// How many trailing digits of the ID a command pattern carries: a digit counts when changing it
// alone changes the text sent. Read from the expanded text, so every ID form ({ID}, {ID3},
// {ID2}, the short address) is counted by what it puts on the wire.
int DigitsCarried(const char* pattern, char letter) {
    int digits = 0;
    while (digits < kIdDigits && ExpandCommand(pattern, 0, letter) !=
                                     ExpandCommand(pattern, PowerOfTen(digits), letter)) {
        ++digits;
    }
    return digits;
}

// The fewest digits any of the patterns carries; kIdDigits when there are none.
int FewestDigits(std::initializer_list<const char*> patterns, char letter, int fewest) {
    for (const char* pattern : patterns) {
        if (pattern != nullptr) {
            fewest = std::min(fewest, DigitsCarried(pattern, letter));
        }
    }
    return fewest;
}

} // namespace

BusSharing FindBusSharing(const QString& deviceTypeCode) {
    const KindProfile profile = FindKindProfile(deviceTypeCode);
    if (profile.loader == nullptr || profile.identify == nullptr || profile.phases == nullptr) {
        return {};
    }
    const char letter = profile.loader->letter;
    int entry = kIdDigits;
    int loader = kIdDigits;
    for (const RecipeStep& step : *profile.loader->recipe) {
        if (step.onlyKinds != nullptr && !KindIn(step.onlyKinds, deviceTypeCode)) {
            continue;
        }
        switch (step.op) {
        case RecipeStep::Op::Twice: // the running program's entry request
            entry = FewestDigits({step.text}, letter, entry);
            break;
        case RecipeStep::Op::Poll: // the loader's poll
            loader = FewestDigits({step.text}, letter, loader);
            break;
        case RecipeStep::Op::Attempts: // kind "10": the entry request is its loader's poll too
            entry = FewestDigits({step.text}, letter, entry);
            loader = FewestDigits({step.text}, letter, loader);
            break;
        default:
            break;
        }
    }
    const PhaseRow& phases = *profile.phases;
    loader = FewestDigits({profile.identify->ask.command, phases.program.opening,
                           phases.program.openingAgain, phases.program.erase.command,
                           phases.program.write, phases.verify.opening, phases.verify.read,
                           phases.run.command},
                          letter, loader);
    return {.entryIdDigits = entry, .loaderIdDigits = loader};
}

bool IdsTellApart(int first, int second, int digits) {
    const int modulus = PowerOfTen(digits);
    return digits > 0 && first % modulus != second % modulus;
}

QString WhyNotOneLine(const QString& deviceTypeCode, const std::vector<int>& ids) {
    if (ids.size() < 2) {
        return {};
    }
    const BusSharing sharing = FindBusSharing(deviceTypeCode);
    if (!sharing.entryNamesDevice()) {
        return QStringLiteral(
                   "kind \"%1\" cannot share a line: its loader-entry requests do not all carry "
                   "the device ID, so every device of the kind on the line would switch into its "
                   "loader; give each device a port or address of its own")
            .arg(deviceTypeCode);
    }
    for (std::size_t a = 0; a < ids.size(); ++a) {
        for (std::size_t b = a + 1; b < ids.size(); ++b) {
            if (!IdsTellApart(ids[a], ids[b], sharing.entryIdDigits)) {
                return QStringLiteral("IDs %1 and %2 cannot share a line: the entry requests of "
                                      "kind \"%3\" carry only the last %4 digits of the ID")
                    .arg(ids[a])
                    .arg(ids[b])
                    .arg(deviceTypeCode)
                    .arg(sharing.entryIdDigits);
            }
        }
    }
    return {};
}

} // namespace uprovia
