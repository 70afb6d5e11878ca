// Feeds arbitrary text as a hand-written targets list: the reader never crashes, and what it
// accepts is whole — one link a target, an ID in range, a line number inside the text.
#include "fleet/target_list.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const uprovia::TargetListRead read = uprovia::ReadTargetList(text, QStringLiteral("fuzz"));
    const qsizetype lines = text.count(QLatin1Char('\n')) + 1;
    for (const uprovia::TargetSpec& target : read.targets) {
        const bool oneLink = target.port.isEmpty() != target.tcp.isEmpty();
        const bool idInRange = !target.id || (*target.id >= 0 && *target.id <= 9999);
        if (!oneLink || !idInRange || target.lineNumber < 1 || target.lineNumber > lines) {
            std::abort();
        }
    }
    return 0;
}
