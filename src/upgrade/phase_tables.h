#pragma once

#include "link/frames.h"

#include <QString>

namespace uprovia {

enum class EraseRule {
    Never,          // no erase per block
    EveryEighth,    // i is a multiple of 8 (address a multiple of 0x200)
    EveryEven,      // i is even (256-byte blocks, address a multiple of 0x200)
    FirstOrSector,  // i is 0, or the address is a multiple of 0x200
    EverySixteenth, // i is a multiple of 16 (address a multiple of 0x400)
};

enum class SkipRule {
    None,
    Blocks924To947, // neither programmed nor read back
    Verify796To815, // programmed, not read back
};

// How one group of device kinds is programmed, read back and started.
struct PhaseRow {
    const char* kinds;
    const FrameFormat* format;
    const char* programOpening;      // command patterns (see ExpandCommand)
    const char* programOpeningAfter; // sent 50 ms after the first opening; nullptr: none
    int addressBase;
    int blockSize;
    int addressDigits; // "%04X" or "%05X"
    EraseRule erase;
    const char* eraseCommand; // followed by the address
    const char* writeCommand; // followed by the address and the block's hex digits
    int waitAfterErase;
    SkipRule skip;
    const char* verifyOpening;
    const char* readCommand; // followed by the address
    int readOffset;          // character (from 1) where the block's digits start in the reply
    const char* runCommand;
    int finalWaitMs;
};

const PhaseRow* FindPhaseRow(const QString& deviceTypeCode);

// The line-settings text the upgrade forces for the kind; empty: the window's text stays.
QString ForcedUpgradeLine(const QString& deviceTypeCode);

} // namespace uprovia
