#include "connect/loader_recipes.h"

#include "connect/command_text.h"

namespace uprovia {
namespace {

using Op = RecipeStep::Op;

// Step numbers in the comments are the ones Open's jumpTo refers to.
RecipeStep Line(const char* text) {
    return {Op::Line, nullptr, text};
}
RecipeStep Open(int jumpTo = 0, const char* onlyKinds = nullptr) {
    return {Op::Open, nullptr, nullptr, 0, 0, jumpTo, onlyKinds};
}
RecipeStep Close(const char* onlyKinds = nullptr) {
    return {Op::Close, nullptr, nullptr, 0, 0, 0, onlyKinds};
}
RecipeStep Wait(int ms, const char* onlyKinds = nullptr) {
    return {Op::Wait, nullptr, nullptr, ms, 0, 0, onlyKinds};
}
RecipeStep Twice(const FrameFormat& format, const char* text, int thenWait = 0,
                 const char* onlyKinds = nullptr) {
    return {Op::Twice, &format, text, thenWait, 0, 0, onlyKinds};
}
RecipeStep Poll(const FrameFormat& format, const char* text, int length) {
    return {Op::Poll, &format, text, 0, length};
}
RecipeStep Tail() {
    return {Op::Tail};
}

const std::vector<RecipeStep> kRecipeA = {
    /*1*/ Open(),
    /*2-4*/ {Op::Attempts, &kSohCrc, "{ID}Zx{E10}", 0, 29},
};

const std::vector<RecipeStep> kRecipeB = {
    /*1*/ Open(),
    /*2*/ Wait(100),
    /*3*/ Twice(kSohCrc, "{ID}Zx{E11}"),
    /*4*/ Poll(kSohXorEtx, "{ID}A", 17),
};

const std::vector<RecipeStep> kRecipeC = {
    /*1*/ Open(),
    /*2*/ Wait(100),
    /*3*/ Twice(kSohCrc, "{ID3}Zx"),
    /*4*/ Poll(kSohXor, "A", 13),
    /*5*/ Tail(),
};

const std::vector<RecipeStep> kRecipeD = {
    /*1*/ Line("9600,N,8,1"),
    /*2*/ Open(8),
    /*3*/ Wait(100),
    /*4*/ Twice(kSum, "KGLZx"),
    /*5*/ Twice(kSum, "CWHZx"),
    /*6*/ Wait(20),
    /*7*/ Close(),
    /*8*/ Line("115200,E,8,1"),
    /*9*/ Open(),
    /*10*/ Poll(kSohXor, "A", 13),
    /*11*/ Tail(),
};

const std::vector<RecipeStep> kRecipeE = {
    /*1*/ Open(7),
    /*2*/ Wait(20),
    /*3*/ Twice(kHtXor, "H{ID2}Zx", 20),
    /*4*/ Twice(kHtXor, "{SA}Zx", 20),
    /*5*/ Twice(kSohXor, "Zx", 20),
    /*6*/ Close(),
    /*7*/ Line("9600,N,8,1"),
    /*8*/ Open(12),
    /*9*/ Wait(20),
    /*10*/ Twice(kSohXor, "Zx", 20),
    /*11*/ Close(),
    /*12*/ Line("115200,E,8,1"),
    /*13*/ Open(),
    /*14*/ Poll(kSohXor, "A", 13),
    /*15*/ Tail(),
};

const std::vector<RecipeStep> kRecipeF = {
    /*1*/ Open(5),
    /*2*/ Wait(20),
    /*3*/ Twice(kSohXor, "Zx", 20),
    /*4*/ Close(),
    /*5*/ Line("115200,E,8,1"),
    /*6*/ Open(),
    /*7*/ Poll(kSohXor, "A", 13),
    /*8*/ Tail(),
};

const std::vector<RecipeStep> kRecipeG = {
    /*1*/ Line("115200,N,8,1"),
    /*2*/ Open(),
    /*3*/ Wait(20),
    /*4*/ Twice(kSohXor, "Zx", 20),
    /*5*/ Poll(kSohXor, "A", 13),
    /*6*/ Tail(),
};

// Kinds "81" and "83" first send the short-address entry request on a connection of their
// own; "80" and "81" then switch to 115200,n,8,1; the others stay at the window's settings.
const std::vector<RecipeStep> kRecipeH = {
    /*1*/ Open(5, "81 83"),
    /*2*/ Wait(20, "81 83"),
    /*3*/ Twice(kHtXor, "{SA}Zx", 20, "81 83"),
    /*4*/ Close("81 83"),
    /*5*/ {Op::Line, nullptr, "115200,n,8,1", 0, 0, 0, "80 81"},
    /*6*/ Open(),
    /*7*/ Wait(20),
    /*8*/ Twice(kSohXor, "Zx", 20),
    /*9*/ Poll(kSohXor, "A", 13),
    /*10*/ Tail(),
};

const std::vector<RecipeStep> kRecipeJ = {
    /*1*/ Open(),
    /*2*/ Wait(20),
    /*3*/ Twice(kHtXor, "{SA}Zx", 20),
    /*4*/ Twice(kSohXor, "Zx", 20),
    /*5*/ Poll(kHtXor, "{SA}za", 17),
    /*6*/ Tail(),
};

const std::vector<RecipeStep> kRecipeK = {
    /*1*/ Open(6),
    /*2*/ Wait(20),
    /*3*/ Twice(kHtXor, "{L}{ID2}Zx", 20),
    /*4*/ Twice(kSohXor, "Zx", 20),
    /*5*/ Close(),
    /*6*/ Line("115200,E,8,1"),
    /*7*/ Open(),
    /*8*/ Poll(kSohXor, "A", 13),
    /*9*/ Tail(),
};

const std::vector<RecipeStep> kRecipeL = {
    /*1*/ Open(5),
    /*2*/ Wait(20),
    /*3*/ Twice(kHtXor, "{L}{ID2}Zx", 20),
    /*4*/ Close(),
    /*5*/ Line("115200,E,8,1"),
    /*6*/ Open(),
    /*7*/ Poll(kSohXor, "A", 13),
    /*8*/ Tail(),
};

const std::vector<RecipeStep> kRecipeM = {
    /*1*/ Open(),
    /*2*/ Wait(100),
    /*3*/ Twice(kSohCrc, "{ID}Zx{E90}"),
    /*4*/ Poll(kSohXor, "A", 13),
    /*5*/ Tail(),
};

} // namespace

const std::vector<LoaderGroup>& LoaderGroups() {
    static const std::vector<LoaderGroup> groups = {
        {"10", 0, &kRecipeA},
        {"13 14", 0, &kRecipeB},
        {"11 12 15 16", 0, &kRecipeB},
        {"20 21", 0, &kRecipeC},
        {"22 23 24", 0, &kRecipeD},
        {"36 34 35 39 37 38", 0, &kRecipeE},
        {"40", 0, &kRecipeF},
        {"41 42", 0, &kRecipeG},
        {"80 81 82 83 87 84", 0, &kRecipeH},
        {"43 30 31 32 33", 0, &kRecipeE},
        {"75", 0, &kRecipeJ},
        {"70 71", 'F', &kRecipeK},
        {"72", 'X', &kRecipeK},
        {"50 51", 'J', &kRecipeL},
        {"54 55 56 57", 'I', &kRecipeL},
        {"90", 0, &kRecipeM},
    };
    return groups;
}

const LoaderGroup* FindLoaderGroup(const QString& deviceTypeCode) {
    for (const LoaderGroup& group : LoaderGroups()) {
        if (KindIn(group.kinds, deviceTypeCode)) {
            return &group;
        }
    }
    return nullptr;
}

} // namespace uprovia
