/*
 * Turns a StepPlace into the words of trace lines and failure details. For most stages it fills
 * the stage's template with the block and address. For the recipe stage it uses the recipe, step
 * and operation instead. DescribeFailedExchange adds the attempt and the exchange's end after that
 * description.
 */
#include "station/step_place.h"

#include <array>

namespace uprovia {
namespace {

struct StageWords {
    const char* key;
    const char* text; // %1 block, %2 address; the recipe stage is worded apart
};

// In the order of StepPlace::Stage.
constexpr std::array<StageWords, 9> kStageWords = {{
    {"start", "before the first request"},
    {"recipe", ""},
    {"identify", "identify request"},
    {"program-opening", "opening of programming"},
    {"erase", "erase before block %1 at 0x%2"},
    {"program", "block %1 at 0x%2"},
    {"verify-opening", "opening of the read-back"},
    {"verify", "read of block %1 at 0x%2"},
    {"run", "run command"},
}};

// kStageWords must follow the enum's order, and at() throws for an index past its nine entries.
const StageWords& WordsFor(StepPlace::Stage stage) {
    return kStageWords.at(static_cast<std::size_t>(stage));
}

} // namespace

const char* StageKey(StepPlace::Stage stage) {
    return WordsFor(stage).key;
}

QString DescribePlace(const StepPlace& place) {
    if (place.stage == StepPlace::Stage::Recipe) {
        return QStringLiteral("recipe %1 step %2 (%3)")
            .arg(QLatin1StringView(place.recipe))
            .arg(place.recipeStep)
            .arg(QLatin1StringView(place.op));
    }
    QString text = QString::fromLatin1(WordsFor(place.stage).text);
    // Only block stages carry %1 and %2, and the others skip arg. Program, block 5, address "0140"
    // gives "block 5 at 0x0140".
    if (text.contains(QLatin1StringView("%1"))) {
        text = text.arg(place.block).arg(QString::fromLatin1(place.address));
    }
    return text;
}

QString DescribeFailedExchange(const StepPlace& place, const ExchangeResult& result) {
    return QStringLiteral("%1, attempt %2: %3")
        .arg(DescribePlace(place))
        .arg(place.attempt)
        .arg(DescribeExchangeEnd(result));
}

} // namespace uprovia
