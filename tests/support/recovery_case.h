#pragma once

#include <ostream>

namespace uprovia::testing {

// A device whose line drops in the middle of programming, for the tests that finish such an
// upgrade with the next one.
struct RecoveryCase {
    const char* name;
    const char* code;
    const char* header;
    int imageBytes; // four blocks: the line drops after the second
    bool overTcp;
};

inline void PrintTo(const RecoveryCase& c, std::ostream* out) {
    *out << c.name;
}

} // namespace uprovia::testing
