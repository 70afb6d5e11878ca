#pragma once

#include "link/frames.h"

#include <QString>

#include <span>

namespace uprovia {

enum class EraseRule {
    Never,          // no erase per block
    EveryEighth,    // i is a multiple of 8 (address a multiple of 0x200)
    EveryEven,      // i is even (256-byte blocks, address a multiple of 0x200)
    FirstOrSector,  // i is 0, or the address is a multiple of 0x200
    EverySixteenth, // i is a multiple of 16 (address a multiple of 0x400)
};

// Where block i lives on the device: first + i * step, sent as `digits` upper-case hex digits.
struct BlockAddresses {
    int first = 0;
    int step = 0;
    int digits = 4;
};

// Command texts are patterns (see ExpandCommand).
struct EraseBefore {
    EraseRule when = EraseRule::Never;
    const char* command = nullptr; // followed by the address
    int thenWaitMs = 0;            // the pause after an erase that was answered
};

struct ProgramPhase {
    const char* opening = nullptr;
    const char* openingAgain = nullptr; // a second opening 50 ms after the first; nullptr: none
    EraseBefore erase = {};
    const char* write = nullptr; // followed by the address and the block's hex digits
};

struct VerifyPhase {
    const char* opening = nullptr;
    const char* read = nullptr; // followed by the address
    int dataAt = 0;             // character (from 1) where the block's digits start in the reply
};

struct RunPhase {
    const char* command = nullptr; // sent twice, 100 ms apart
    int thenWaitMs = 0;            // while the device starts the new firmware
};

// Blocks first..last (inclusive) that a phase leaves out; the default range is empty.
struct BlockRange {
    int first = 0;
    int last = -1;
};

struct SkippedBlocks {
    BlockRange program = {};
    BlockRange verify = {};
};

// How one group of device kinds is programmed, read back and started.
struct PhaseRow {
    const char* kinds = nullptr; // space-separated DeviceTypeCodes
    const FrameFormat* exchange = nullptr;
    const char* forcedLine = nullptr; // line settings the upgrade opens with; nullptr: the window's
    BlockAddresses addresses = {};
    ProgramPhase program = {};
    VerifyPhase verify = {};
    SkippedBlocks skip = {};
    RunPhase run = {};
};

// Every row, in the order they are tested.
std::span<const PhaseRow> PhaseRows();

const PhaseRow* FindPhaseRow(const QString& deviceTypeCode);

// The line-settings text the upgrade forces for the kind; empty: the window's text stays.
QString ForcedUpgradeLine(const QString& deviceTypeCode);

} // namespace uprovia
