#pragma once

#include <QString>

namespace uprovia {

// The station's interface texts: each row holds one message in English, Simplified Chinese
// and Traditional Chinese. The engine and the front ends speak in row numbers only.
// Rows 0 to 38 are the station's original texts; the rows after them were added here.
inline constexpr int kOriginalTextRows = 39;
inline constexpr int kTextRows = kOriginalTextRows + 2;

// Added text: why the window refuses to close while a step runs.
inline constexpr int kRowStepRunningCloseRefused = 39;
// Added text: a step's record could not be written to the report file (--report).
inline constexpr int kRowReportRecordLost = 40;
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
