/*
 * Describes, as data only, how each device kind's loader is entered. The recipes are lists of
 * RecipeStep built by the helpers below. LoaderGroups maps kind lists to a recipe, the letter that
 * stands for {L} in its texts, and the recipe's name. Several groups share a recipe and differ
 * only in kinds or letter. Nothing here runs a step.
 */
#include "connect/loader_recipes.h"

#include "commands/command_text.h"

namespace uprovia {
namespace {

using Op = RecipeStep::Op;
using OnFailure = RecipeStep::OnFailure;

// A null onlyKinds leaves the step to every kind of the group; Poll, Attempts and Tail take none,
// so they always run.
RecipeStep Line(const char* text, const char* onlyKinds = nullptr) {
    return {.op = Op::Line, .text = text, .onlyKinds = onlyKinds};
}
RecipeStep Open(OnFailure onFailure = OnFailure::Fail, const char* onlyKinds = nullptr) {
    return {.op = Op::Open, .onFailure = onFailure, .onlyKinds = onlyKinds};
}
RecipeStep Close(const char* onlyKinds = nullptr) {
    return {.op = Op::Close, .onlyKinds = onlyKinds};
}
RecipeStep Wait(int ms, const char* onlyKinds = nullptr) {
    return {.op = Op::Wait, .ms = ms, .onlyKinds = onlyKinds};
}
// thenWait goes into ms, the pause after both sends; 0 adds none.
RecipeStep Twice(const FrameFormat& format, const char* text, int thenWait = 0,
                 const char* onlyKinds = nullptr) {
    return {
        .op = Op::Twice, .format = &format, .text = text, .ms = thenWait, .onlyKinds = onlyKinds};
}
RecipeStep Poll(const FrameFormat& format, const char* text, int length) {
    return {.op = Op::Poll, .format = &format, .text = text, .length = length};
}
RecipeStep Attempts(const FrameFormat& format, const char* text, int length) {
    return {.op = Op::Attempts, .format = &format, .text = text, .length = length};
}
RecipeStep Tail() {
    return {.op = Op::Tail};
}

// Kind "10": one connection and the entry request repeated until a 29-byte reply; no separate poll
// or tail.
const std::vector<RecipeStep> kRecipeA = {
    Open(),
    Attempts(kSohCrc, "{ID}Zx{E10}", 29),
};

const std::vector<RecipeStep> kRecipeB = {
    Open(),
    Wait(100),
    Twice(kSohCrc, "{ID}Zx{E11}"),
    Poll(kSohXorEtx, "{ID}A", 17),
};

const std::vector<RecipeStep> kRecipeC = {
    Open(),
    Wait(100),
    Twice(kSohCrc, "{ID3}Zx"), // the entry request carries the ID's last three digits
    Poll(kSohXor, "A", 13),
    Tail(),
};

// Two speeds: the entry requests go out at 9600,N,8,1, the poll at 115200,E,8,1. If the first open
// fails, the recipe resumes at the second Line, skipping the sends and the Close.
const std::vector<RecipeStep> kRecipeD = {
    Line("9600,N,8,1"),
    Open(OnFailure::SkipToNextLine),
    Wait(100),
    Twice(kSum, "KGLZx"),
    Twice(kSum, "CWHZx"),
    Wait(20),
    Close(),
    Line("115200,E,8,1"),
    Open(),
    Poll(kSohXor, "A", 13),
    Tail(),
};

// Three tries at entry, each on a connection of its own: at the window's settings, then at
// 9600,N,8,1, then the poll at 115200,E,8,1. Only the last Open fails the recipe.
const std::vector<RecipeStep> kRecipeE = {
    Open(OnFailure::SkipToNextLine),
    Wait(20),
    Twice(kHtXor, "H{ID2}Zx", 20),
    Twice(kHtXor, "{SA}Zx", 20),
    Twice(kSohXor, "Zx", 20),
    Close(),
    Line("9600,N,8,1"),
    Open(OnFailure::SkipToNextLine),
    Wait(20),
    Twice(kSohXor, "Zx", 20),
    Close(),
    Line("115200,E,8,1"),
    Open(),
    Poll(kSohXor, "A", 13),
    Tail(),
};

const std::vector<RecipeStep> kRecipeF = {
    Open(OnFailure::SkipToNextLine),
    Wait(20),
    Twice(kSohXor, "Zx", 20),
    Close(),
    Line("115200,E,8,1"),
    Open(),
    Poll(kSohXor, "A", 13),
    Tail(),
};

// Line comes first, so the only open already uses 115200,N,8,1.
const std::vector<RecipeStep> kRecipeG = {
    Line("115200,N,8,1"), // the catalogue keeps these kinds at 115200,n,8,1
    Open(),
    Wait(20),
    Twice(kSohXor, "Zx", 20),
    Poll(kSohXor, "A", 13),
    Tail(),
};

// Kinds "81" and "83" first send the short-address entry request on a connection of their
// own; "80" and "81" then switch to 115200,n,8,1; the others stay at the window's settings.
const std::vector<RecipeStep> kRecipeH = {
    Open(OnFailure::SkipToNextLine, "81 83"),
    Wait(20, "81 83"),
    Twice(kHtXor, "{SA}Zx", 20, "81 83"),
    Close("81 83"),
    Line("115200,n,8,1", "80 81"),
    Open(),
    Wait(20),
    Twice(kSohXor, "Zx", 20),
    Poll(kSohXor, "A", 13),
    Tail(),
};

// One connection throughout; the poll uses the HT framing and the {SA} address, as the first entry
// request does.
const std::vector<RecipeStep> kRecipeJ = {
    Open(),
    Wait(20),
    Twice(kHtXor, "{SA}Zx", 20),
    Twice(kSohXor, "Zx", 20),
    Poll(kHtXor, "{SA}za", 17),
    Tail(),
};

// {L} takes the group's letter: 'F' for "70 71", 'X' for "72".
const std::vector<RecipeStep> kRecipeK = {
    Open(OnFailure::SkipToNextLine),
    Wait(20),
    Twice(kHtXor, "{L}{ID2}Zx", 20),
    Twice(kSohXor, "Zx", 20),
    Close(),
    Line("115200,E,8,1"),
    Open(),
    Poll(kSohXor, "A", 13),
    Tail(),
};

// As K without the SOH-framed entry request.
const std::vector<RecipeStep> kRecipeL = {
    Open(OnFailure::SkipToNextLine),
    Wait(20),
    Twice(kHtXor, "{L}{ID2}Zx", 20),
    Close(),
    Line("115200,E,8,1"),
    Open(),
    Poll(kSohXor, "A", 13),
    Tail(),
};

const std::vector<RecipeStep> kRecipeM = {
    Open(),
    Wait(100),
    Twice(kSohCrc, "{ID}Zx{E90}"), // the entry request carries the kind's entry code
    Poll(kSohXor, "A", 13),
    Tail(),
};

} // namespace

const std::vector<LoaderGroup>& LoaderGroups() {
    // Built once, on the first call. Groups whose recipes hold no {L} carry letter 0. Order would
    // matter only if a kind stood in two groups, since the first would win.
    static const std::vector<LoaderGroup> groups = {
        {"10", 0, &kRecipeA, "A"},
        {"13 14", 0, &kRecipeB, "B"},
        {"11 12 15 16", 0, &kRecipeB, "B"},
        {"20 21", 0, &kRecipeC, "C"},
        {"22 23 24", 0, &kRecipeD, "D"},
        {"36 34 35 39 37 38", 0, &kRecipeE, "E"},
        {"40", 0, &kRecipeF, "F"},
        {"41 42", 0, &kRecipeG, "G"},
        {"80 81 82 83 87 84", 0, &kRecipeH, "H"},
        {"43 30 31 32 33", 0, &kRecipeE, "E"},
        {"75", 0, &kRecipeJ, "J"},
        {"70 71", 'F', &kRecipeK, "K"},
        {"72", 'X', &kRecipeK, "K"},
        {"50 51", 'J', &kRecipeL, "L"},
        {"54 55 56 57", 'I', &kRecipeL, "L"},
        {"90", 0, &kRecipeM, "M"},
    };
    return groups;
}

const char* OpName(RecipeStep::Op op) {
    switch (op) {
    case Op::Line:
        return "Line";
    case Op::Open:
        return "Open";
    case Op::Close:
        return "Close";
    case Op::Wait:
        return "Wait";
    case Op::Twice:
        return "Twice";
    case Op::Poll:
        return "Poll";
    case Op::Attempts:
        return "Attempts";
    case Op::Tail:
        return "Tail";
    }
    // Reached only for a value outside the enum, such as one made by a cast.
    return "?";
}

const LoaderGroup* FindLoaderGroup(const QString& deviceTypeCode) {
    for (const LoaderGroup& group : LoaderGroups()) {
        if (KindIn(group.kinds, deviceTypeCode)) {
            return &group;
        }
    }
    // A kind in no group; EnterLoader then fails without touching the link.
    return nullptr;
}

} // namespace uprovia
