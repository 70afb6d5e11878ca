// The window's boxes fit the language's font: the 24-pixel Port and Speed boxes show whole
// glyphs in every language, while the window keeps its size.
#include "window_fixture.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>

namespace {

struct FitCase {
    const char* stored; // LanguageFlag
};

void PrintTo(const FitCase& c, std::ostream* out) {
    *out << c.stored;
}

class WindowFit : public WindowTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(WindowFit, PortAndSpeedBoxesShowWholeGlyphs) {
    const QByteArray stored = QByteArray("[General]\nLanguageFlag=") + GetParam().stored + '\n';
    storeRaw(stored.constData());
    TfrmModule& window = open();
    takeNoteBox();

    EXPECT_EQ(window.centralWidget()->size(), QSize(521, 359));
    for (const char* name : {"cmbPort", "cmbBaudrate"}) {
        auto* box = child<QComboBox>(name);
        ASSERT_NE(box->lineEdit(), nullptr) << name;
        EXPECT_EQ(box->size(), QSize(169, 24)) << name;
        const QLineEdit& edit = *box->lineEdit();
        // The line edit keeps a pixel above and below its text: the rest holds one line of the
        // font, ascent and descent, or the bottoms of the glyphs are cut.
        const QFontMetrics metrics(edit.font());
        EXPECT_LE(metrics.ascent() + metrics.descent(), edit.contentsRect().height() - 2)
            << name << " in " << GetParam().stored << ": " << edit.font().family().toStdString()
            << " " << edit.font().pixelSize() << " px / " << edit.font().pointSize() << " pt";
    }
}

INSTANTIATE_TEST_SUITE_P(Window, WindowFit,
                         ::testing::Values(FitCase{"English"}, FitCase{"ChineseGB"},
                                           FitCase{"ChineseBIG5"}),
                         [](const auto& testCase) { return std::string(testCase.param.stored); });

} // namespace
