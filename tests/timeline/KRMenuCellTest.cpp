/*
 * Checks that a sidebar cell repaints its symbol when the appearance changes and when it is
 * selected. The test sets a palette, triggers the redraw by a notification or setSelected(), and
 * counts the icon's pixels in the colours of the test palettes. The steps build on each other: the
 * selection part runs under the dark palette set before it.
 */
#include <QLabel>

#include "platform/NotificationCenter.h"
#include "shell/helpers/ShellNotifications.h"
#include "tests/support/QuillbyTest.h"
#include "tests/support/TestPalettes.h"
#include "timeline/KRMenuCell.h"
#include "timeline/KRSections.h"

namespace {

// Counts exact matches, alpha included, so blended edge pixels are left out. That is why the
// callers ask for "more than 10" and not for a fixed number.
int pixelsOf(const KRMenuCell& cell, const QColor& color)
{
    return TestPalettes::countPixels(cell.iconView()->pixmap().toImage(), {},
                                     [&](QRgb pixel) { return pixel == color.rgba(); });
}

} // namespace

TEST(KRMenuCellTest, SymbolIsRedrawnForTheAppearanceAndTheSelection)
{
    const TestPalettes::Scope light(TestPalettes::light());
    KRMenuCell cell(int(KRSectionKind::Bookmarks));
    EXPECT_EQ(cell.iconView()->accessibleName(), QStringLiteral("Bookmarks"));
    EXPECT_EQ(cell.iconView()->pixmap().deviceIndependentSize(), QSizeF(KRMenuCell::kIconSide, KRMenuCell::kIconSide));
    EXPECT_GT(pixelsOf(cell, TestPalettes::light().color(QPalette::WindowText)), 10);

    // The appearance notification alone redraws it, before any widget hears of the palette.
    QApplication::setPalette(TestPalettes::dark());
    NotificationCenter::defaultCenter().post(ShellNotifications::DarkModeAppearanceDidChange);
    EXPECT_GT(pixelsOf(cell, TestPalettes::dark().color(QPalette::WindowText)), 10);
    // No light pixel may remain: the symbol is drawn anew, not painted over the old one.
    EXPECT_EQ(pixelsOf(cell, TestPalettes::light().color(QPalette::WindowText)), 0);

    cell.setSelected(true);
    EXPECT_GT(pixelsOf(cell, TestPalettes::dark().color(QPalette::HighlightedText)), 10);
    EXPECT_EQ(pixelsOf(cell, TestPalettes::dark().color(QPalette::WindowText)), 0);
    EXPECT_EQ(cell.titleField()->foregroundRole(), QPalette::HighlightedText);
    cell.setSelected(false);
    EXPECT_GT(pixelsOf(cell, TestPalettes::dark().color(QPalette::WindowText)), 10);
    EXPECT_EQ(cell.titleField()->foregroundRole(), QPalette::WindowText);
}
