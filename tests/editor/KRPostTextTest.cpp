/*
 * Checks how the post's Markdown is measured and how commands change it. The count is taken from
 * the rendered text, and its limit depends on whether the post holds a quote; the editor turns
 * both into the counter label and decides from them when to show the title field. The formatting
 * tests set a selection, run a command and then read back both the text and the caret, since the
 * caret's place decides where the next typing goes.
 */
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "editor/KRPostText.h"
#include "shell/seams/KRCommands.h"
#include "tests/editor/EditorTestFixture.h"

// What the counter under the text counts, and the editor's text commands.
class KRPostTextTest : public EditorTest
{
protected:
    KRPostController* openNewPost()
    {
        delegate().commandRouter().perform(KRCommands::newDocument);
        window()->show();
        return editor();
    }
    static void select(KRPostController* post, int start, int end)
    {
        // textCursor() returns a copy, so the change takes effect only through setTextCursor().
        // The first setPosition places anchor and caret together, the second moves the caret
        // alone; equal start and end leave a bare caret.
        QTextCursor cursor = post->textView()->textCursor();
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        post->textView()->setTextCursor(cursor);
    }
};

TEST_F(KRPostTextTest, TheCountIsTheVisibleTextOfTheRenderedPost)
{
    // Counts are in characters after rendering: 10 + 2 + 10 = 22 for the two paragraphs, 5 for
    // "&amp;", and 11 for "bold and it" once the marks are gone. A block quote doubles the limit
    // from 300 to 600.
    const struct
    {
        const char* name;
        QString markdown;
        qsizetype count;
        int limit;
    } cases[] = {
        {"two paragraphs keep the blank line", QStringLiteral("abcdefghij\n\nklmnopqrst"), 22, 300},
        {"an ampersand counts as written by the renderer", QStringLiteral("&"), 5, 300},
        {"a link counts its text", QStringLiteral("[Quillby](https://example.com/a/long/path)"), 7, 300},
        {"an image counts nothing", QStringLiteral("![](https://example.com/cat.jpg)"), 0, 300},
        {"a quote raises the limit", QStringLiteral("> quoted"), 8, 600}, // "\nquoted\n"
        {"raw block quote HTML too", QStringLiteral("<blockquote>hi</blockquote>"), 2, 600},
        {"emphasis is markup", QStringLiteral("**bold** and _it_"), 11, 300},
        {"empty", QString(), 0, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KRPostText::Count count = KRPostText::countForText(c.markdown);
        EXPECT_EQ(count.count, c.count) << KRPostText::processedMarkup(c.markdown).toStdString();
        EXPECT_EQ(count.limit, c.limit);
    }
}

TEST_F(KRPostTextTest, TheCounterTurnsRedPastTheLimitAndBringsUpTheTitle)
{
    KRPostController* post = openNewPost();
    // Exactly 300 is still within the limit: the label stays plain and no title is offered. The
    // one character inserted next makes 301 and crosses it.
    post->textView()->setPlainText(QString(300, QLatin1Char('a')));
    EXPECT_EQ(post->remainingField()->text(), QStringLiteral("300/300"));
    EXPECT_FALSE(post->isShowingTitle());
    post->textView()->insertPlainText(QStringLiteral("b"));
    EXPECT_TRUE(post->remainingField()->text().startsWith(QStringLiteral("<span style=\"color: rgb(255, 96, 87)\">301</span>")))
        << post->remainingField()->text().toStdString();
    EXPECT_TRUE(post->remainingField()->text().endsWith(QStringLiteral("/300")));
    EXPECT_TRUE(post->isShowingTitle());
    // isVisibleTo() asks whether the field would show if the editor did, so the result does not
    // depend on the state of the window.
    EXPECT_TRUE(post->titleField()->isVisibleTo(post));
    EXPECT_TRUE(post->remainingField()->isVisibleTo(post));

    // A title removes the limit; shrinking the text keeps the title field.
    post->titleField()->setText(QStringLiteral("A title"));
    EXPECT_FALSE(post->remainingField()->isVisibleTo(post));
    post->textView()->setPlainText(QStringLiteral("short"));
    EXPECT_TRUE(post->isShowingTitle());

    // A page never shows the counter; a reply always does, and never brings up a title.
    delegate().commandRouter().perform(KRCommands::newPage);
    window()->show();
    // editor() is asked afresh because it now stands for the page just opened, while post still
    // points to the first editor.
    EXPECT_FALSE(editor()->remainingField()->isVisibleTo(editor()));
    registry().showReplyWithPostID(QStringLiteral("42"), QStringLiteral("bob"));
    window()->show();
    KRPostController* reply = editor();
    // 400 characters would bring up the title in a new post, so this shows that the reply is the
    // reason it stays away.
    reply->textView()->setPlainText(QString(400, QLatin1Char('a')));
    EXPECT_TRUE(reply->remainingField()->isVisibleTo(reply));
    EXPECT_FALSE(reply->isShowingTitle());
}

TEST_F(KRPostTextTest, FormattingWrapsTheSelectionOrInsertsAtTheCaret)
{
    KRPostController* post = openNewPost();
    QPlainTextEdit* text = post->textView();
    text->setPlainText(QStringLiteral("say hello now"));
    // Positions 4 to 9 hold "hello". Afterwards the caret sits behind the closing marks: 4 + 2 + 5
    // + 2 = 13.
    select(post, 4, 9);
    post->applyFormatBold(nullptr);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("say **hello** now"));
    EXPECT_EQ(text->textCursor().position(), 13);
    EXPECT_FALSE(text->textCursor().hasSelection());

    // The bold command left no selection, so italic puts a single underscore at the caret,
    // position 13, and not a pair.
    post->applyFormatItalic(nullptr);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("say **hello**_ now"));

    text->setPlainText(QStringLiteral("a site"));
    // With text selected, the address is what is still to be typed: "a [site](" is 9 characters
    // long, so the caret lands at 9. Without a selection the link text comes first, and the caret
    // goes to 2, behind "x[".
    select(post, 2, 6);
    post->applyFormatLink(nullptr);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("a [site]()"));
    EXPECT_EQ(text->textCursor().position(), 9); // between the parentheses

    text->setPlainText(QStringLiteral("x"));
    select(post, 1, 1);
    post->applyFormatLink(nullptr);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("x[]()"));
    EXPECT_EQ(text->textCursor().position(), 2); // between the brackets
}

TEST_F(KRPostTextTest, PastingRichTextPastesItsPlainText)
{
    KRPostController* post = openNewPost();
    auto* rich = new QMimeData;
    rich->setHtml(QStringLiteral("<p><b>Bold</b> <a href=\"https://example.com\">link</a></p>"));
    rich->setText(QStringLiteral("Bold link"));
    // The clipboard takes ownership of the mime data, so the test must not delete it. It carries
    // both HTML and plain text, which leaves the choice between them to the editor's paste.
    QApplication::clipboard()->setMimeData(rich);
    post->textView()->setFocus();
    post->textView()->paste();
    EXPECT_EQ(post->currentText(), QStringLiteral("Bold link"));
}
