/*
 * Checks how the longest run of text without a break is measured, and how a QPlainTextEdit
 * prepared with kr_keepLayoutLinear changes its wrap mode and scroll bar policy as its text
 * changes. The measuring runs over a table of cases. The view tests set text through
 * kr_setPlainText or edit the view directly, then read the mode back at once, without running an
 * event loop.
 */
#include <QPlainTextEdit>
#include <QScrollBar>

#include "shell/helpers/TextViewExtensions.h"
#include "tests/support/QuillbyTest.h"

TEST(TextViewExtensionsTest, LongestUnbrokenRun)
{
    const struct
    {
        QString text;
        // Counted in QChars with the joining spaces included: ab, U+00A0, cd, U+202F and ef make
        // 2+1+2+1+2 = 8, while U+2003 breaks the run and leaves 2.
        qsizetype run;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("a bb ccc"), 3},
        {QStringLiteral("ccc\nbb\ta"), 3},
        // No-break spaces join the words around them.
        {QStringLiteral("ab\u00A0cd\u202Fef gh"), 8},
        {QStringLiteral("ab\u2003cd"), 2},
        {QString(5000, QLatin1Char('x')) + QStringLiteral(" y"), 5000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kr_longestUnbrokenRun(c.text), c.run) << c.text.left(20).toStdString();
}

class TextViewLinearLayoutTest : public QuillbyTest
{
protected:
    QString words(qsizetype length) const
    {
        QString text;
        while (text.size() < length)
            text += QStringLiteral("word ");
        // The loop adds five characters at a time and may overshoot, so the text is cut to the
        // exact length; no run in it is longer than four.
        return text.left(length);
    }
};

TEST_F(TextViewLinearLayoutTest, WrapsAnywhereOnlyWhileALongUnbrokenRunIsThere)
{
    QPlainTextEdit view;
    kr_keepLayoutLinear(&view);
    const QString blob(kr_kLongUnbrokenRun, QLatin1Char('x'));

    kr_setPlainText(&view, QStringLiteral("Short words wrap at their boundaries."));
    EXPECT_EQ(view.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    kr_setPlainText(&view, QStringLiteral("Before\n") + blob);
    EXPECT_EQ(view.wordWrapMode(), QTextOption::WrapAnywhere);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("Before\n") + blob);

    // Typing and pasting count too; the run gone, words wrap at their boundaries again.
    view.clear();
    // The space ends the first run, so the longest is one short of the limit; the single x
    // inserted at the cursor then reaches it exactly.
    view.insertPlainText(QStringLiteral("a ") + blob.left(kr_kLongUnbrokenRun - 1));
    EXPECT_EQ(view.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    view.insertPlainText(QStringLiteral("x"));
    EXPECT_EQ(view.wordWrapMode(), QTextOption::WrapAnywhere);
    view.selectAll();
    view.insertPlainText(QStringLiteral("plain words"));
    EXPECT_EQ(view.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);

    // A wrapping the view was given stays.
    view.setWordWrapMode(QTextOption::NoWrap);
    kr_setPlainText(&view, blob);
    EXPECT_EQ(view.wordWrapMode(), QTextOption::NoWrap);
}

TEST_F(TextViewLinearLayoutTest, ALongTextShowsTheScrollBarFromTheStart)
{
    QPlainTextEdit view;
    kr_keepLayoutLinear(&view);
    kr_setPlainText(&view, words(kr_kLongParagraph));
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    kr_setPlainText(&view, words(100));
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

    QPlainTextEdit hidden;
    // Set before kr_keepLayoutLinear, so that the policy is already the view's own when the helper
    // first sees it.
    hidden.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    kr_keepLayoutLinear(&hidden);
    kr_setPlainText(&hidden, words(kr_kLongParagraph));
    EXPECT_EQ(hidden.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}
