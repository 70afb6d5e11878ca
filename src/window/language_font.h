#pragma once

#include <QFont>

// The window font of each language: "MS Sans Serif" 10 pt for English, "宋体" 12 pt for
// Simplified and "細明體" 12 pt for Traditional Chinese, regular. Where the named font is not
// installed, an installed font that has the language's characters takes its place (on Linux
// usually Noto Sans CJK), so the Chinese texts never show as boxes.
QFont LanguageFont(int languageIndex);
