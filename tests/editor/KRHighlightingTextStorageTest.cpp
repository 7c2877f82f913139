/*
 * Checks that Markdown highlighting changes only how an editor's text looks, and that it keeps up
 * with edits. Most tests attach the highlighter to the document of a bare text view, press
 * simulated keys and read the formats back from the layout of single lines. After setPlainText the
 * first full pass runs from the event loop, so events are processed before looks are read. The
 * spelling test uses a whole post window instead, and is skipped without a dictionary.
 */
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include "editor/KRHighlightingTextStorage.h"
#include "editor/KRMarkdownScanner.h"
#include "shell/seams/KRCommands.h"
#include "tests/editor/EditorTestFixture.h"

using KRHighlightingTextStorageTest = EditorTest;

namespace {

// The formats the layout of line `index` shows, as "text|bold"-like words.
QStringList looks(QPlainTextEdit& view, int index)
{
    // Blocks are numbered from 0. The formats come from the layout because highlighting is laid
    // over the text there and is not part of the document's own character formats.
    const QTextBlock block = view.document()->findBlockByNumber(index);
    QStringList found;
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        QString look = block.text().mid(range.start, range.length) + QLatin1Char('|');
        if (range.format.fontWeight() == QFont::Bold)
            look += QStringLiteral("bold");
        if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
            look += QStringLiteral("misspelled");
        // A range with some other look is listed too, with nothing after the bar, and one with
        // both looks reads "boldmisspelled".
        found << look;
    }
    return found;
}

} // namespace

TEST_F(KRHighlightingTextStorageTest, TypingKeepsTheCaretTheTextAndTheUndoSteps)
{
    // Typed into in the same way but without highlighting, to give the number of undo steps to
    // expect.
    QPlainTextEdit plain;
    QPlainTextEdit highlighted;
    new KRHighlightingTextStorage(highlighted.document(), nullptr);
    const QString typed = QStringLiteral("# Title\na **bold** and <b>tag</b> @bob");
    for (QPlainTextEdit* view : {&plain, &highlighted}) {
        // The line break is pressed as a key of its own between the two halves of the text.
        QTest::keyClicks(view, typed.section(QLatin1Char('\n'), 0, 0));
        QTest::keyClick(view, Qt::Key_Return);
        QTest::keyClicks(view, typed.section(QLatin1Char('\n'), 1));
    }
    EXPECT_EQ(highlighted.toPlainText(), typed);
    EXPECT_EQ(highlighted.textCursor().position(), int(typed.size()));
    // If applying a look were recorded as an edit, the highlighted document would have more steps
    // than the plain one.
    EXPECT_EQ(highlighted.document()->availableUndoSteps(), plain.document()->availableUndoSteps());
    EXPECT_EQ(looks(highlighted, 0), QStringList{"# Title|bold"});

    // Undoing takes the same steps back to an empty, plain text.
    while (highlighted.document()->isUndoAvailable())
        highlighted.undo();
    EXPECT_TRUE(highlighted.toPlainText().isEmpty());
    EXPECT_FALSE(highlighted.document()->firstBlock().layout()->formats().size());
}

TEST_F(KRHighlightingTextStorageTest, AnEditRedrawsTheOtherLinesWhoseLookChanged)
{
    QPlainTextEdit view;
    auto* storage = new KRHighlightingTextStorage(view.document(), nullptr);
    // The opening "**" has no partner, so bold runs on over the lines below.
    view.setPlainText(QStringLiteral("**a\nb\nc"));
    QCoreApplication::processEvents(); // the first full pass
    EXPECT_EQ(looks(view, 1), QStringList{"b|bold"});
    EXPECT_EQ(looks(view, 2), QStringList{"c|bold"});

    // Closing the pair on the first line un-bolds the lines below it.
    QTextCursor cursor(view.document()->firstBlock());
    cursor.movePosition(QTextCursor::EndOfBlock);
    // textCursor() and its kin hand out copies, so a moved cursor takes effect only once it is set
    // on the view.
    view.setTextCursor(cursor);
    QTest::keyClicks(&view, QStringLiteral("**"));
    // Read right after typing without calling processEvents, so the lines below must be redrawn as
    // part of the key press.
    EXPECT_EQ(looks(view, 0), QStringList{"**a**|bold"});
    EXPECT_TRUE(looks(view, 1).isEmpty());
    EXPECT_TRUE(looks(view, 2).isEmpty());
    EXPECT_EQ(storage->spans().size(), 1);
}

TEST_F(KRHighlightingTextStorageTest, MisspelledWordsAreUnderlinedButNotTheNamesOfEmbeddedElements)
{
    if (!SpellChecker::shared()->isAvailable())
        GTEST_SKIP() << "no Hunspell dictionary installed";
    delegate().commandRouter().perform(KRCommands::newDocument);
    KRPostWindowController* shown = window();
    shown->show();
    KRPostController& post = *shown->postController();
    post.textView()->setFocus();
    // "blockquot" is the one misspelled word, and it differs from the element's name by a single
    // letter.
    QTest::keyClicks(post.textView(), QStringLiteral("<blockquote>The blockquot</blockquote>"));
    // The checker's answers change the look only: to the editor the text stays as typed.
    int edits = 0;
    // Connected after the typing, so the typed letters themselves are not counted.
    QObject::connect(post.textView(), &QPlainTextEdit::textChanged, [&edits] { ++edits; });
    ASSERT_TRUE(waitFor([&post] { return post.highlighter()->isSpellingSettled(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(edits, 0);
    const QStringList found = looks(*post.textView(), 0);
    EXPECT_TRUE(found.contains(QStringLiteral("blockquot|misspelled"))) << found.join(u',').toStdString();
    // Exactly one underline means that neither the opening nor the closing tag is marked.
    EXPECT_EQ(found.filter(QStringLiteral("misspelled")).size(), 1) << found.join(u',').toStdString();
    EXPECT_EQ(post.currentText(), QStringLiteral("<blockquote>The blockquot</blockquote>"));
}

TEST_F(KRHighlightingTextStorageTest, TypingInALongPostRedrawsAsAFreshPassWouldAndScansLittle)
{
    QString text;
    // Each paragraph is followed by an empty line, so paragraph n is block 2n; block 200, used
    // below, is paragraph 100.
    for (int paragraph = 0; text.size() < 60'000; ++paragraph)
        text += QStringLiteral("Paragraph %1 with **bold**, _it_, [a link](https://e.com) and <b class=\"x\">tags</b>.\n\n")
                    .arg(paragraph);
    QPlainTextEdit view;
    view.resize(600, 400);
    auto* storage = new KRHighlightingTextStorage(view.document(), nullptr);
    view.setPlainText(text);
    QCoreApplication::processEvents(); // the first full pass

    // A letter at the end of the post rescans only its neighbourhood.
    view.moveCursor(QTextCursor::End);
    QTest::keyClicks(&view, QStringLiteral("abc"));
    // The limit depends on the scanner's stride and not on the length of the post, so a full
    // rescan of a long text would exceed it.
    EXPECT_LE(storage->lastScannedLength(), 2 * KRMarkdownScanner::kStride);

    // Keys that change the look of what follows: a "**" and a "<" in the middle,
    // undone, a line broken, a selection typed over.
    QTextCursor cursor(view.document()->findBlockByNumber(200));
    view.setTextCursor(cursor);
    QTest::keyClicks(&view, QStringLiteral("**<i "));
    QTest::keyClick(&view, Qt::Key_Return);
    cursor = view.textCursor();
    // Down moves by lines as laid out, not by paragraphs, so the fixed width set above decides how
    // much is selected.
    cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, 30);
    view.setTextCursor(cursor);
    QTest::keyClicks(&view, QStringLiteral("[x"));
    view.undo();
    QTest::keyClick(&view, Qt::Key_Backspace);

    // Every line shows what a fresh editor with the same text shows.
    QPlainTextEdit fresh;
    fresh.resize(600, 400);
    new KRHighlightingTextStorage(fresh.document(), nullptr);
    // Takes whatever text the keys have left, so the test need not know how much a single undo
    // takes back.
    fresh.setPlainText(view.toPlainText());
    QCoreApplication::processEvents();
    // Both need the same number of lines, or the loop would compare a line with a block that does
    // not exist.
    ASSERT_EQ(view.document()->blockCount(), fresh.document()->blockCount());
    for (int line = 0; line < view.document()->blockCount(); ++line) {
        const QTextBlock shown = view.document()->findBlockByNumber(line);
        const QTextBlock wanted = fresh.document()->findBlockByNumber(line);
        ASSERT_EQ(shown.layout()->formats(), wanted.layout()->formats()) << "line " << line;
    }
}
