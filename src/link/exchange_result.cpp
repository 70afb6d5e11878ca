/*
 * Turns an ExchangeEnd into a trace key or a reader's sentence through one table indexed by the
 * enum's value, so its rows must follow the enumerators' order.
 */
#include "link/exchange_result.h"

#include <array>

namespace uprovia {
namespace {

struct EndWords {
    const char* key;
    const char* text; // %1: milliseconds waited, where the text has it
};

// In the order of ExchangeEnd.
constexpr std::array<EndWords, 5> kEndWords = {{
    {"accepted", "reply accepted"},
    {"time-out", "time-out after %1 ms"},
    {"bad-check", "bad check digits"},
    {"too-short", "reply too short"},
    {"link-failed", "link failed"},
}};

const EndWords& WordsFor(ExchangeEnd end) {
    // at() throws std::out_of_range for a value past the five rows, rather than reading beyond
    // them.
    return kEndWords.at(static_cast<std::size_t>(end));
}

} // namespace

const char* ExchangeEndKey(ExchangeEnd end) {
    return WordsFor(end).key;
}

QString DescribeExchangeEnd(const ExchangeResult& result) {
    QString text = QString::fromLatin1(WordsFor(result.end).text);
    // Only the time-out text has a placeholder: waitedMs 301 gives "time-out after 301 ms".
    if (text.contains(QLatin1StringView("%1"))) {
        text = text.arg(result.waitedMs);
    }
    return text;
}

} // namespace uprovia
