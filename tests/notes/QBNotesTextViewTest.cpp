/*
 * Checks when the note view gives up text shaping: its font must carry PreferNoShaping exactly
 * while the longest paragraph has at least kUnshapedParagraph characters. One test sets whole
 * texts from code, in every order of two; the other changes a single text by typing, undoing,
 * replacing and inserting, and looks at the font along the way.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "notes/QBNotesTextView.h"
#include "tests/support/QtPrinters.h"

namespace {

bool unshaped(const QBNotesTextView& view)
{
    // The style strategy is a set of flags, so this one is masked out instead of compared with the
    // whole value.
    return view.font().styleStrategy() & QFont::PreferNoShaping;
}

} // namespace

TEST(QBNotesTextViewTest, LongParagraphsAreShownUnshaped)
{
    const qsizetype limit = QBNotesTextView::kUnshapedParagraph;
    struct Case
    {
        const char* name;
        QString text;
        bool unshaped;
    };
    // The phrase has 13 characters but the division is by 12, so the result always passes the
    // limit. With a limit of 1200 it would be repeated 101 times, giving 1313 characters.
    const QString words = QStringLiteral("a few words. ").repeated(limit / 12 + 1);
    const Case cases[] = {
        {"short", QStringLiteral("A note"), false},
        {"empty", QString(), false},
        {"one run just short", QString(limit - 1, QLatin1Char('x')), false},
        {"one run at the limit", QString(limit, QLatin1Char('x')), true},
        {"a long paragraph of words", words, true},
        {"a long paragraph among short ones", QStringLiteral("Title\n\n") + words + QStringLiteral("\nEnd"),
         true},
        {"long only all together",
         QString(limit / 2, QLatin1Char('x')) + QLatin1Char('\n') + QString(limit / 2, QLatin1Char('x')),
         false},
        {"broken by returns",
         QString(limit / 2, QLatin1Char('x')) + QLatin1Char('\r') + QString(limit / 2, QLatin1Char('x')),
         false},
    };
    QBNotesTextView view;
    view.resize(600, 400);
    view.show();
    // Each after each of the others, so that every change of kind is seen.
    for (const Case& from : cases) {
        for (const Case& to : cases) {
            view.setNoteText(from.text);
            view.setNoteText(to.text);
            EXPECT_EQ(unshaped(view), to.unshaped) << from.name << " then " << to.name;
            // The document treats a carriage return as a paragraph break and gives it back as a
            // newline.
            EXPECT_EQ(view.toPlainText(), QString(to.text).replace(QLatin1Char('\r'), QLatin1Char('\n')))
                << from.name << " then " << to.name;
            // Switching shaping on or off changes the font, and its size must come through
            // unchanged.
            EXPECT_EQ(view.font().pointSize(), 14);
        }
    }
}

TEST(QBNotesTextViewTest, TypingFollowsTheLongestParagraph)
{
    const qsizetype limit = QBNotesTextView::kUnshapedParagraph;
    QBNotesTextView view;
    view.resize(600, 400);
    view.show();
    QSignalSpy edits(&view, &QBNotesTextView::noteTextEdited);
    // A paragraph one short of the limit, then one more key.
    const QString run(limit - 1, QLatin1Char('x'));
    view.setNoteText(run);
    EXPECT_FALSE(unshaped(view));
    view.setFocus();
    view.moveCursor(QTextCursor::End);
    QTest::keyClick(&view, Qt::Key_Y);
    EXPECT_TRUE(unshaped(view));
    EXPECT_EQ(view.toPlainText(), run + QLatin1Char('y'));
    // The spy was listening before setNoteText, so a count of one also shows that text set from
    // code isn't reported as an edit.
    EXPECT_EQ(edits.size(), 1);

    // A return in the middle leaves two short paragraphs.
    QTextCursor middle = view.textCursor();
    // The text is now exactly as long as the limit. Split here, a limit of 1000 would leave two
    // paragraphs of 500.
    middle.setPosition(int(limit / 2));
    view.setTextCursor(middle);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_FALSE(unshaped(view));

    // Taken back: one paragraph again.
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.toPlainText(), run + QLatin1Char('y'));
    view.moveCursor(QTextCursor::End);
    // Typed at the end, this key makes the rejoined paragraph one character longer than the limit.
    QTest::keyClick(&view, Qt::Key_Z);
    EXPECT_TRUE(unshaped(view));

    // Everything selected and typed over: a short note again.
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    // The first key replaces the selection and the second is added after it.
    QTest::keyClicks(&view, QStringLiteral("Hi"));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("Hi"));
    EXPECT_FALSE(unshaped(view));

    // A long paragraph pasted in.
    view.insertPlainText(QStringLiteral("\n") + run + run);
    // The leading newline keeps "Hi" apart, and the two runs form one paragraph of twice the limit
    // less two characters.
    EXPECT_TRUE(unshaped(view));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("Hi\n") + run + run);
}
