#pragma once

#include <QString>

namespace uprovia {

// The station's interface texts: each row holds one message in English, Simplified Chinese
// and Traditional Chinese. The engine and the front ends speak in row numbers only.
// Rows 0 to 38 are the station's original texts; the rows after them were added here.
inline constexpr int kOriginalTextRows = 39;
inline constexpr int kTextRows = kOriginalTextRows + 107;

// Added text: why the window refuses to close while a step runs.
inline constexpr int kRowStepRunningCloseRefused = 39;
// Added text: a step's record could not be written to the report file (--report).
inline constexpr int kRowReportRecordLost = 40;

// Added texts of the several-devices window and the report that every run leaves.
inline constexpr int kRowSeveralDevicesMenu = 41;
inline constexpr int kRowSeveralDevicesCaption = 42;
inline constexpr int kRowFleetTargetColumn = 43;
inline constexpr int kRowFleetIdColumn = 44;
inline constexpr int kRowFleetModelColumn = 45;
inline constexpr int kRowFleetStateColumn = 46;
inline constexpr int kRowFleetResultColumn = 47;
inline constexpr int kRowFleetRetriesColumn = 48;
inline constexpr int kRowFleetSecondsColumn = 49;
inline constexpr int kRowFleetLinkColumn = 50;
inline constexpr int kRowFleetIdsColumn = 51;
inline constexpr int kRowFleetLineColumn = 52;
inline constexpr int kRowFleetProblemColumn = 53;
inline constexpr int kRowFleetAddPort = 54;
inline constexpr int kRowFleetAddAddress = 55;
inline constexpr int kRowFleetRemove = 56;
inline constexpr int kRowFleetImport = 57;
inline constexpr int kRowFleetExport = 58;
inline constexpr int kRowFleetStart = 59;
inline constexpr int kRowFleetStop = 60;
inline constexpr int kRowFleetRunFailedAgain = 61;
inline constexpr int kRowFleetOpenFolder = 62;
inline constexpr int kRowFleetReportPath = 63;
inline constexpr int kRowFleetNoReport = 64;
inline constexpr int kRowFleetKind = 65;
inline constexpr int kRowStateWaiting = 66;
inline constexpr int kRowStateConnecting = 67;
inline constexpr int kRowStateProgramming = 68;
inline constexpr int kRowStateVerifying = 69;
inline constexpr int kRowStateStarting = 70;
inline constexpr int kRowStateDone = 71;
inline constexpr int kRowStateFailed = 72;
inline constexpr int kRowStateNotRun = 73;
inline constexpr int kRowStateInterrupted = 74;
inline constexpr int kRowFleetSummary = 75;
inline constexpr int kRowFleetRunBlocksSteps = 76;
inline constexpr int kRowFleetClosingAfterStop = 77;
inline constexpr int kRowFleetRowsRefused = 78;
inline constexpr int kRowFleetMainStepRunning = 79;
inline constexpr int kRowResultNotRun = 80;
inline constexpr int kRowResultInterrupted = 81;
inline constexpr int kRowFleetNoTargets = 82;
inline constexpr int kRowFleetLineStopped = 83;
inline constexpr int kRowFleetNoFile = 84;
inline constexpr int kRowReportCannotOpen = 85;
inline constexpr int kRowFleetStopAndClose = 86;
inline constexpr int kRowFleetFileNotRecognised = 87;
inline constexpr int kRowFleetNoFileManager = 88;
inline constexpr int kRowFleetExportResults = 89;
inline constexpr int kRowFleetDetailColumn = 90;
inline constexpr int kRowFleetFailedOnly = 91;
inline constexpr int kRowFleetInLoaderOnly = 92;
inline constexpr int kRowFleetReplaceList = 93;
// The rollout's fields: how many devices may fail before no further one starts, how many run
// first on their own, and the operator's name for the run; and what a field will not take.
inline constexpr int kRowFleetMaxFailed = 94;
inline constexpr int kRowFleetCanary = 95;
inline constexpr int kRowFleetLabel = 96;
inline constexpr int kRowFleetBadMaxFailed = 97;
inline constexpr int kRowFleetBadCanary = 98;
// Why a device was not run after its shared line stopped: advice on the device left behind.
inline constexpr int kRowFleetMayBeInLoader = 99;
inline constexpr int kRowFleetStoppedAtFirstFailure = 100;
// The check of the lines: its button, what it says while it runs, each row's finding, the total.
inline constexpr int kRowFleetCheck = 101;
inline constexpr int kRowFleetChecking = 102;
inline constexpr int kRowFleetReachable = 103;
inline constexpr int kRowFleetUnreachable = 104;
inline constexpr int kRowFleetChecked = 105;
// What the station knows of a device it did not upgrade (its device_state), before the detail.
inline constexpr int kRowDeviceInLoaderErased = 106;
inline constexpr int kRowDeviceInLoader = 107;
inline constexpr int kRowDeviceReleased = 108;
// The verdict of a run of several devices, as the several-devices window's note says it: ok,
// failed, and failed naming what kept devices from starting.
inline constexpr int kRowRunOk = 109;
inline constexpr int kRowRunFailed = 110;
inline constexpr int kRowRunFailedCanary = 111;
inline constexpr int kRowRunFailedMaxFailed = 112;
inline constexpr int kRowRunFailedStopOnFailure = 113;
inline constexpr int kRowRunFailedLineStop = 114;
inline constexpr int kRowRunFailedLineHeld = 115;
inline constexpr int kRowRunFailedInterrupt = 116;
// The lines the several-devices window keeps busy at once (the command line's --jobs), what the
// field will not take, and a failure threshold that every line started at once leaves nothing
// to stop.
inline constexpr int kRowFleetLinesAtOnce = 117;
inline constexpr int kRowFleetBadLinesAtOnce = 118;
inline constexpr int kRowFleetBrakeWarning = 119;
// Stop asks first: a finishing stop (the default) or a stop now, and says what each leaves.
inline constexpr int kRowFleetStopAsk = 120;
inline constexpr int kRowFleetFinishAndStop = 121;
inline constexpr int kRowFleetStopNow = 122;
inline constexpr int kRowFleetStoppingAbout = 123;
inline constexpr int kRowFleetStoppingUnknown = 124;
inline constexpr int kRowFleetStopNowAsk = 125;
inline constexpr int kRowFleetStoppedNow = 126;
// Reading the devices' flash back: the choice that skips a device already holding the file,
// the button that only compares, and what a row or the run found.
inline constexpr int kRowFleetSkipIdentical = 127;
inline constexpr int kRowFleetVerify = 128;
inline constexpr int kRowFleetVerifying = 129;
inline constexpr int kRowResultIdentical = 130;
inline constexpr int kRowResultDiffersAt = 131;
inline constexpr int kRowResultNotReached = 132;
inline constexpr int kRowFleetVerified = 133;
// A device's name on site (a door, a room): the column of both tables and the field beside IDs.
inline constexpr int kRowFleetNameColumn = 134;
// The targets' last column once a check of the lines has filled it.
inline constexpr int kRowFleetCheckColumn = 135;
// What the rollout's fields, Check lines and Stop do, in their tooltips.
inline constexpr int kRowFleetMaxFailedTip = 136;
inline constexpr int kRowFleetCanaryTip = 137;
inline constexpr int kRowFleetCheckTip = 138;
inline constexpr int kRowFleetStopTip = 139;
inline constexpr int kRowFleetLabelTip = 140;
// About how long the run has left, after the summary's counts.
inline constexpr int kRowFleetTimeLeft = 141;
// An import into a list that has rows: add the file's targets after them, or replace them.
inline constexpr int kRowFleetAppendList = 142;
inline constexpr int kRowFleetReplaceRows = 143;
// The two windows hold different firmware files.
inline constexpr int kRowFleetOtherFileThere = 144;
inline constexpr int kRowMainOtherFileThere = 145;

inline constexpr int kLanguageCount = 3;

// Column indexes of the text table; also the language index the window and the settings use.
inline constexpr int kEnglish = 0;
inline constexpr int kSimplified = 1;
inline constexpr int kTraditional = 2;

// Row `row` in language `languageIndex`. Rows or languages outside the table give an empty
// text, so a wrong number shows nothing instead of crashing the station.
QString TextTable(int row, int languageIndex);

// The names stored for the three languages: "English", "ChineseGB", "ChineseBIG5".
QString LanguageName(int languageIndex);

// The language index for a stored name: exact, case-sensitive; any other text gives English.
int LanguageIndexFromName(const QString& name);

} // namespace uprovia
