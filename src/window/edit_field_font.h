#pragma once

#include <QFont>

class QComboBox;

// Gives an editable combo box `font`, made smaller where needed so one line of it (ascent and
// descent) fits the box's edit field: the box keeps its height, and its text keeps the bottoms
// of its glyphs. A CJK fallback font's line is taller than the size it is asked for, so a box
// laid out for a 16-pixel SimSun line cuts the text of the same size in Noto Sans CJK.
// Called again whenever the window's font changes: the box no longer follows it by itself.
void FitFontToEditField(QComboBox& box, const QFont& font);
