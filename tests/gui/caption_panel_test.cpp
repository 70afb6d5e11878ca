// The status and file panels show their tooltips as plain text: a step's detail carries bytes a
// device sent, which must read as sent, never be rendered as markup.
#include "window/caption_panel.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

// The tooltip on screen as the operator reads it: its text as rendered, rich or plain.
std::optional<QString> ShownToolTip() {
    // Looks through the top-level widgets for the visible label whose object name is
    // "qtooltip_label"; hidden labels and every other widget are skipped.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const auto* label = qobject_cast<QLabel*>(widget);
        if (label == nullptr || label->objectName() != QStringLiteral("qtooltip_label") ||
            !label->isVisible()) {
            continue;
        }
        // A label counts as rich when told so, or when left on AutoText and Qt::mightBeRichText
        // finds markup. "the device says <b>x</b>" shown that way would read "the device says x"
        // and fail the comparison below.
        const bool rich =
            label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        if (!rich) {
            return label->text();
        }
        // Rich text is rendered through a QTextDocument so the comparison sees what the operator
        // reads: "A&amp;B" would come out as "A&B".
        QTextDocument rendered;
        rendered.setHtml(label->text());
        return rendered.toPlainText();
    }
    // No visible tooltip label gives nullopt, which the wait in the test polls on.
    return std::nullopt;
}

struct ToolTipCase {
    const char* name;
    const char* text;
};

// Names each instance by its case name in gtest's output.
void PrintTo(const ToolTipCase& c, std::ostream* out) {
    *out << c.name;
}

class CaptionPanelToolTip : public ::testing::TestWithParam<ToolTipCase> {};

TEST_P(CaptionPanelToolTip, ReadsAsThePlainTextItHolds) {
    const QString text = QString::fromUtf8(GetParam().text);
    CaptionPanel panel;
    panel.resize(200, 30);
    panel.setToolTip(text);
    panel.show();
    // The window must be exposed before a help event can bring up a tooltip.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    const QPoint at = panel.rect().center();
    // A ToolTip help event at the panel's centre, with its global position, acts as the hover.
    QHelpEvent hover(QEvent::ToolTip, at, panel.mapToGlobal(at));
    QApplication::sendEvent(&panel, &hover);
    ASSERT_TRUE(QTest::qWaitFor([] { return ShownToolTip().has_value(); }, 5000))
        << "no tooltip came";

    // value_or keeps a tooltip that vanished between the wait and here as a failed comparison
    // rather than an exception.
    EXPECT_EQ(ShownToolTip().value_or(QString()).toStdString(), text.toStdString());
    EXPECT_EQ(panel.toolTip().toStdString(), text.toStdString())
        << "the panel keeps the text as given";
    // Hiding the tooltip stops the next case from finding this case's label still visible.
    QToolTip::hideText();
}

// The name lambda makes each case's suffix, as in
// CaptionPanelToolTip.ReadsAsThePlainTextItHolds/EntityFromTheDevice.
INSTANTIATE_TEST_SUITE_P(Window, CaptionPanelToolTip,
                         ::testing::Values(ToolTipCase{"Plain", "block 3: no reply after 1202 ms"},
                                           ToolTipCase{"MarkupFromTheDevice",
                                                       "the device says <b>x</b>"},
                                           ToolTipCase{"EntityFromTheDevice", "model A&amp;B &lt;"},
                                           ToolTipCase{"PathWithAngleBrackets", "/srv/<fw>/a.QLB"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
