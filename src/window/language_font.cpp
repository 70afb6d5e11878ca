/*
 * Picks each language's window font from a fixed table. The row's native and Latin names are
 * listed first. Only for a non-Latin script, and only when neither name is installed, an installed
 * family of that script is appended, preferring a CJK family that carries the regional hint. The
 * font is regular, upright and unadorned, at the row's point size.
 */
#include "window/language_font.h"

#include "station/text_table.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

struct LanguageFontRow {
    const char* name;      // UTF-8
    const char* otherName; // the same font's Latin name
    int points;
    QFontDatabase::WritingSystem script;
    const char* preferredHint; // fallback families whose name holds this come first
};

// Rows are indexed by the language index that LanguageFont takes.
constexpr LanguageFontRow kFonts[uprovia::kLanguageCount] = {
    {"MS Sans Serif", "Microsoft Sans Serif", 10, QFontDatabase::Latin, ""},
    {"宋体", "SimSun", 12, QFontDatabase::SimplifiedChinese, "SC"},
    {"細明體", "MingLiU", 12, QFontDatabase::TraditionalChinese, "TC"},
};

// An installed family that writes the script, preferring the regional variant.
QString InstalledFamilyFor(const LanguageFontRow& row) {
    const QStringList families = QFontDatabase::families(row.script);
    const QString hint = QString::fromLatin1(row.preferredHint);
    if (!hint.isEmpty()) {
        for (const QString& family : families) {
            // For example, with the hint SC, a family whose name holds both CJK and SC wins;
            // without one, the script's first family is taken.
            if (family.contains(QStringLiteral("CJK")) && family.contains(hint)) {
                return family;
            }
        }
    }
    return families.isEmpty() ? QString() : families.first();
}

} // namespace

QFont LanguageFont(int languageIndex) {
    // An out-of-range index falls back to the English row.
    if (languageIndex < 0 || languageIndex >= uprovia::kLanguageCount) {
        languageIndex = uprovia::kEnglish;
    }
    const LanguageFontRow& row = kFonts[languageIndex];
    QStringList families{QString::fromUtf8(row.name), QString::fromLatin1(row.otherName)};
    const QStringList installed = QFontDatabase::families();
    const bool named = installed.contains(families.at(0)) || installed.contains(families.at(1));
    if (!named && row.script != QFontDatabase::Latin) {
        const QString fallback = InstalledFamilyFor(row);
        if (!fallback.isEmpty()) {
            families.append(fallback);
        }
    }
    QFont font;
    font.setFamilies(families);
    font.setPointSize(row.points);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}
