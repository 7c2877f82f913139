/*
 * Checks that a post's character count, whether it comes at once or later, equals what
 * KRPostText::countForText gives for the same text. The counter tests hand texts to a
 * KRPostCounter whose callback collects the results, wait until isCounting() is false, then
 * compare them with the direct count. A text overtaken while a long one is being counted must
 * leave no result. The last test follows the same path through a real editor, from key presses to
 * the remaining-characters field and the title field.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "editor/KRPostCounter.h"
#include "tests/editor/EditorTestFixture.h"

namespace {

// Paragraphs with a little Markdown, `quoted` adding a block quote; about `length` long.
QString longPost(qsizetype length, bool quoted)
{
    QString post;
    // Whole paragraphs of 68 characters are added, so the result can pass `length` by up to 67.
    // The case asking for kBackgroundLength - 100 therefore still ends at least 33 characters
    // below the threshold.
    while (post.size() < length)
        post += QStringLiteral("Words with **bold** and a [link](https://example.com/) &amp; more.\n\n");
    if (quoted)
        post += QStringLiteral("> Said elsewhere.\n");
    return post;
}

bool sameCount(const KRPostText::Count& a, const KRPostText::Count& b)
{
    return a.count == b.count && a.limit == b.limit;
}

} // namespace

class KRPostCounterTest : public QuillbyTest
{
};

TEST_F(KRPostCounterTest, EveryTextGetsTheCountOfItsRenderedTextShortOnesAtOnce)
{
    const struct
    {
        const char* name;
        QString text;
        bool atOnce;
    } cases[] = {
        {"empty", QString(), true},
        {"short", QStringLiteral("Hi **there** & [you](https://example.com)"), true},
        {"over the limit", QString(301, QLatin1Char('a')), true},
        {"just short of long", longPost(KRPostCounter::kBackgroundLength - 100, false), true},
        {"long", longPost(200'000, false), false},
        {"long with a quote", longPost(200'000, true), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<KRPostText::Count> counts;
        KRPostCounter counter([&counts](const KRPostText::Count& count) { counts << count; });
        counter.count(c.text);
        // A short text has called back before count() returns; a long one has not, and needs the
        // wait below.
        EXPECT_EQ(counts.size(), c.atOnce ? 1 : 0);
        ASSERT_TRUE(waitFor([&] { return !counter.isCounting(); }));
        // One more turn of the event loop lets a surplus second result arrive before exactly one
        // is asserted.
        QCoreApplication::processEvents();
        ASSERT_EQ(counts.size(), 1);
        EXPECT_TRUE(sameCount(counts.first(), KRPostText::countForText(c.text)))
            << counts.first().count << "/" << counts.first().limit;
    }
}

TEST_F(KRPostCounterTest, OnlyTheLatestTextIsHandedBack)
{
    const QString first = longPost(100'000, false);
    const QString second = longPost(120'000, true);
    const QString third = longPost(140'000, false);
    const struct
    {
        const char* name;
        QList<QString> texts;
        QList<QString> handedBack;
    } cases[] = {
        // The first is being counted; the second waits and is overtaken by the third.
        {"three long ones", {first, second, third}, {third}},
        // A short one is counted at once, and what the long one brings back is old.
        {"long then short", {first, QStringLiteral("short")}, {QStringLiteral("short")}},
        {"long, short, long", {first, QStringLiteral("short"), second}, {QStringLiteral("short"), second}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<KRPostText::Count> counts;
        KRPostCounter counter([&counts](const KRPostText::Count& count) { counts << count; });
        // The texts are handed over back to back, with no turn of the event loop between them, so
        // a long one is still being counted when the next arrives.
        for (const QString& text : c.texts)
            counter.count(text);
        ASSERT_TRUE(waitFor([&] { return !counter.isCounting(); }));
        QCoreApplication::processEvents();
        ASSERT_EQ(counts.size(), c.handedBack.size());
        for (int i = 0; i < counts.size(); ++i)
            EXPECT_TRUE(sameCount(counts[i], KRPostText::countForText(c.handedBack[i]))) << i;
    }
}

class KRPostCounterEditorTest : public EditorTest
{
};

TEST_F(KRPostCounterEditorTest, TypingInALongPostShowsItsCountAndTheTitleField)
{
    registry().showEditPost();
    window()->show();
    KRPostController* post = editor();
    QPlainTextEdit* text = post->textView();
    text->setPlainText(longPost(100'000, true));
    text->setFocus();
    // setPlainText leaves the cursor at the start; without this the keys would go in before the
    // first paragraph.
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, QStringLiteral("And more."));

    // Taken from the editor after typing, so the expected count includes the typed words.
    const KRPostText::Count expected = KRPostText::countForText(text->toPlainText());
    ASSERT_TRUE(expected.isOverLimit());
    EXPECT_EQ(expected.limit, KRPostText::kQuotingCharacterLimit);
    const QString shown = QStringLiteral("<span style=\"color: rgb(255, 96, 87)\">%1</span>/%2")
                              .arg(expected.count)
                              .arg(expected.limit);
    ASSERT_TRUE(waitFor([&] { return post->remainingField()->text() == shown; })) << post->remainingField()->text().toStdString();
    // A post this long needs a title.
    EXPECT_TRUE(post->titleField()->isVisibleTo(post));
}
