#pragma once

#include "link/exchange_result.h"

#include <QByteArray>
#include <QString>

namespace uprovia {

// Where a step stands: which recipe step, which block, which attempt. The steps keep one and
// tell their trace each time it moves; a failing step's detail starts with it.
struct StepPlace {
    enum class Stage {
        Start,          // nothing sent yet
        Recipe,         // the loader-entry handshake: `recipe` and `recipeStep`
        Identify,       // the identify request
        ProgramOpening, // the opening commands of programming
        Erase,          // the erase before `block`
        Program,        // the frame of `block`
        VerifyOpening,  // the opening command of the read-back
        Verify,         // the read of `block`
        Run,            // the run command
    };
    Stage stage = Stage::Start;
    const char* recipe = nullptr; // the recipe's letter
    int recipeStep = 0;           // counted from 1, as the recipe lists its steps
    const char* op = nullptr;     // what that step does: "Open", "Poll", ...
    int block = -1;               // counted from 0
    QByteArray address;           // the block's address as its commands carry it ("0200")
    int attempt = 1;              // of the exchange at this place, counted from 1
};

// The stage as a trace line names it: "recipe", "identify", "program", "verify", "run", ...
const char* StageKey(StepPlace::Stage stage);

// "recipe E step 14 (Poll)", "block 5 at 0x0140", "read of block 5 at 0x0140", "run command".
QString DescribePlace(const StepPlace& place);

// What a failing exchange leaves for the detail: "block 5 at 0x0140, attempt 5: time-out after
// 302 ms".
QString DescribeFailedExchange(const StepPlace& place, const ExchangeResult& result);

} // namespace uprovia
