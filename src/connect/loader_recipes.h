#pragma once

#include "link/frames.h"

#include <QString>

#include <vector>

namespace uprovia {

// One step of a loader-entry recipe.
struct RecipeStep {
    enum class Op {
        Line,     // set the line-settings text for the next open (no effect on TCP)
        Open,     // open the link; when it fails, see `onFailure`
        Close,    // close the link
        Wait,     // pause `ms`
        Twice,    // exchange `text` twice, 20 ms apart, results ignored; then pause `ms`
        Poll,     // up to 10 attempts of (50 ms pause, exchange) until a reply of `length`
        Attempts, // kind "10": up to 3 attempts of (100 ms pause, exchange) for `length`
        Tail,     // pause 10 ms after the poll, whatever it gave
    };
    // What an Open that fails does: end the recipe as failed, or go on at the next Line step
    // (the recipe's next line settings: a device not answering at one speed may at the next).
    enum class OnFailure {
        Fail,
        SkipToNextLine,
    };
    Op op = Op::Tail;
    const FrameFormat* format = nullptr;
    const char* text = nullptr; // command pattern (see ExpandCommand) or line-settings text
    int ms = 0;                 // Wait; the pause after Twice
    int length = 0;             // Poll and Attempts: the reply length that means "loader ready"
    OnFailure onFailure = OnFailure::Fail; // Open only
    const char* onlyKinds = nullptr;       // the step runs only for these kinds (space-separated)
};

struct LoaderGroup {
    const char* kinds; // space-separated device kinds, compared exactly
    char letter;       // {L} in the recipe's texts
    const std::vector<RecipeStep>* recipe;
    const char* recipeName; // the recipe's letter, as traces and failure details name it
};

// The step's operation as a trace or a failure detail names it: "Open", "Poll", ...
const char* OpName(RecipeStep::Op op);

// The groups in the order they are tested; the first group holding the kind runs.
const std::vector<LoaderGroup>& LoaderGroups();
const LoaderGroup* FindLoaderGroup(const QString& deviceTypeCode);

} // namespace uprovia
