/*
 * Types partial user names after an "@" into a real editor and checks which names are listed and
 * what a chosen one does to the text. Names come from the local auto-complete cache or, from three
 * letters on, from a search request to the test service. Offers travel as FoundUserAutoComplete
 * notifications, and a list opens only while the text before the caret still is the name offered.
 * After an insertion, offers pause for kResetIntervalMs, so tests move the test clock on instead
 * of waiting.
 */
#include <QListWidget>
#include <QTest>

#include "editor/EditorNotifications.h"
#include "editor/KRHighlightingTextView.h"
#include "editor/KRUserCompletion.h"
#include "shell/accounts/KRAutoCompleteCache.h"
#include "shell/seams/KRCommands.h"
#include "tests/editor/EditorTestFixture.h"

// Opens a new post with the focus in its text and fills the two sources of names with different
// ones: bob, bonnie and carol are in the cache, dora and dorothy in the service. The names listed
// thus tell which source answered.
class KRUserCompletionTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        KRAutoCompleteCache::setAutoCompleteStrings({QStringLiteral("bob"), QStringLiteral("bonnie"),
                                                     QStringLiteral("carol")});
        {
            ServiceState& state = env().service().state();
            // The inner block releases the lock before the editor is opened, so a request made
            // from there does not find it held.
            std::lock_guard guard(state.mutex);
            state.profiles.insert(QStringLiteral("dora"), {{QStringLiteral("username"), QStringLiteral("dora")}});
            state.profiles.insert(QStringLiteral("dorothy"), {{QStringLiteral("username"), QStringLiteral("dorothy")}});
        }
        delegate().commandRouter().perform(KRCommands::newDocument);
        window()->show();
        editor()->textView()->setFocus();
    }

    QPlainTextEdit& text() { return *editor()->textView(); }
    KRUserCompletion& completion() { return *editor()->userCompletion(); }
    // Gives an empty list while no list is shown, whatever names the widget may still hold from
    // before.
    QStringList listed()
    {
        QStringList names;
        if (completion().isListShown()) {
            for (int i = 0; i < completion().list()->count(); ++i)
                names << completion().list()->item(i)->text();
        }
        return names;
    }
    QList<RecordedRequest> searches() { return env().service().requests(QStringLiteral("GET"), QStringLiteral("/users/search")); }
    // Types and lets the view's deferred search and its offer run.
    void typeText(const QString& typed)
    {
        QTest::keyClicks(&text(), typed);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

TEST_F(KRUserCompletionTest, FollowedNamesAreOfferedWithoutAskingTheService)
{
    typeText(QStringLiteral("Hi @bo"));
    ASSERT_TRUE(waitFor([this] { return completion().isListShown(); }));
    EXPECT_EQ(listed(), (QStringList{"bob", "bonnie"}));
    // The replacement string includes the "@", unlike the query sent to the service.
    EXPECT_EQ(completion().activeReplacementString(), QStringLiteral("@bo"));
    // A space ends the name and closes the list.
    typeText(QStringLiteral(" "));
    EXPECT_FALSE(completion().isListShown());
    EXPECT_TRUE(searches().isEmpty());
}

TEST_F(KRUserCompletionTest, UnknownNamesAskTheServiceOnceFromThreeLetters)
{
    // Two letters ask nothing; the third does.
    typeText(QStringLiteral("@do"));
    EXPECT_TRUE(searches().isEmpty());
    typeText(QStringLiteral("r"));
    ASSERT_TRUE(waitFor([this] { return completion().isListShown(); }));
    EXPECT_EQ(listed(), (QStringList{"dora", "dorothy"}));
    ASSERT_EQ(searches().size(), 1);
    // The search asks for "dor" without the "@", and the one request brings both dora and dorothy.
    EXPECT_EQ(searches().first().queryValue(QStringLiteral("q")), QStringLiteral("dor"));

    // An answer without names ends the lookup for that name: it is asked once.
    int emptyOffers = 0;
    NotificationCenter::defaultCenter().addObserver(
        &text(), EditorNotifications::FoundUserAutoComplete, [&emptyOffers](const Notification& n) {
            const QVariantMap info = n.userInfo.value(EditorNotifications::KeyFoundUserAutoComplete).toMap();
            // Counts only empty offers for exactly "@dorx", so the earlier offers for "@do" and
            // "@dor" do not disturb the count.
            if (info.value("string") == QStringLiteral("@dorx") && info.value("array").toList().isEmpty())
                ++emptyOffers;
        });
    typeText(QStringLiteral("x"));
    // The view's offer, then the search's.
    ASSERT_TRUE(waitFor([&emptyOffers] { return emptyOffers == 2; }));
    // One more turn gives a repeated lookup the chance to show itself before the searches are
    // counted.
    QCoreApplication::processEvents();
    EXPECT_FALSE(completion().isListShown());
    ASSERT_EQ(searches().size(), 2);
    EXPECT_EQ(searches().last().queryValue(QStringLiteral("q")), QStringLiteral("dorx"));
}

TEST_F(KRUserCompletionTest, OnlyReturnInsertsAndNoListFollowsForASecond)
{
    // Tab and Escape close the list and insert nothing.
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Escape}) {
        typeText(QStringLiteral("@bo"));
        ASSERT_TRUE(waitFor([this] { return completion().isListShown(); }));
        QTest::keyClick(&text(), key);
        EXPECT_FALSE(completion().isListShown());
        // The open list swallows the key: Tab leaves no tab character behind in the text.
        EXPECT_EQ(text().toPlainText(), QStringLiteral("@bo"));
        text().clear();
    }

    typeText(QStringLiteral("Hi @bo"));
    ASSERT_TRUE(waitFor([this] { return completion().isListShown(); }));
    QTest::keyClick(&text(), Qt::Key_Return);
    EXPECT_EQ(text().toPlainText(), QStringLiteral("Hi @bob "));
    // "Hi " is 3 characters and "@bob " is 5, so position 8 is behind the added space, ready for
    // the next word. Return itself adds no line break.
    EXPECT_EQ(text().textCursor().position(), 8);
    EXPECT_FALSE(completion().isListShown());
    // Within the second, a new name offers nothing; after it, it does.
    typeText(QStringLiteral("@ca"));
    // The cache knows carol, so "@ca" would open a list if the pause did not hold it back.
    EXPECT_TRUE(completion().isResettingAutoComplete());
    EXPECT_FALSE(completion().isListShown());
    env().clock().advance(KRUserCompletion::kResetIntervalMs);
    // The passing of time opens nothing by itself here; the next letter typed brings the offer for
    // "@car".
    typeText(QStringLiteral("r"));
    ASSERT_TRUE(waitFor([this] { return completion().isListShown(); }));
    EXPECT_EQ(listed(), QStringList{"carol"});
    EXPECT_TRUE(searches().isEmpty());
}

TEST_F(KRUserCompletionTest, ANameWithAHostReplacesAllAfterTheFirstAt)
{
    // insertCompletion() belongs to the highlighting view, not to QPlainTextEdit, hence the cast.
    // The assertion ends the test before a null view could be used.
    auto* view = qobject_cast<KRHighlightingTextView*>(&text());
    ASSERT_NE(view, nullptr);
    const struct
    {
        const char* text;
        int location;
        int length;
        const char* name;
        const char* result;
    } cases[] = {
        {"Hi @bo", 4, 2, "bob", "Hi @bob "},
        {"Hi @bob@ho", 8, 2, "bob@host.social", "Hi @bob@host.social "},
        {"Hi @bob@ho and", 8, 2, "bob@host.social", "Hi @bob@host.social  and"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        view->setPlainText(QString::fromUtf8(c.text));
        view->insertCompletion(QString::fromUtf8(c.name), c.location, c.length);
        EXPECT_EQ(view->toPlainText(), QString::fromUtf8(c.result));
    }
}

TEST_F(KRUserCompletionTest, AChosenNameReplacesOnlyThePartialNameTheListWasOpenedFor)
{
    // Turns a character position into a point of the viewport to click on. It moves a copy of the
    // cursor, so the caret of the view stays where it is.
    const auto at = [this](int position) {
        QTextCursor cursor = text().textCursor();
        cursor.setPosition(position);
        return text().cursorRect(cursor).center();
    };
    // The caret starts at 6 in "Hi @bo". Two steps left reach 4, just behind the "@" and still in
    // the name, so Return replaces all of "@bo". Three steps reach 3, outside the name, so the
    // list closes and Return breaks the line there. A click at 5 breaks "First line" after
    // "First", and a selected "o" is replaced by the break.
    const struct
    {
        const char* name;
        QString before; // in the text already
        QString typed;
        std::function<void()> move;
        bool listStays;
        QString afterReturn;
    } cases[] = {
        {"the caret still in the name", "", "Hi @bo",
         [this] {
             QTest::keyClick(&text(), Qt::Key_Left);
             QTest::keyClick(&text(), Qt::Key_Left);
         },
         true, "Hi @bob "},
        {"the caret moved before the \"@\"", "", "Hi @bo",
         [this] {
             for (int i = 0; i < 3; ++i)
                 QTest::keyClick(&text(), Qt::Key_Left);
         },
         false, "Hi \n@bo"},
        {"a click on another line", "First line\n", "Hi @bo",
         [this, at] { QTest::mouseClick(text().viewport(), Qt::LeftButton, {}, at(5)); }, false,
         "First\n line\nHi @bo"},
        {"a selection made in the name", "", "Hi @bo",
         [this] { QTest::keyClick(&text(), Qt::Key_Left, Qt::ShiftModifier); }, false, "Hi @b\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        text().setPlainText(c.before);
        // setPlainText() leaves the caret at the start, so it has to go to the end before typing.
        text().moveCursor(QTextCursor::End);
        // A name chosen in the case before offers nothing for a second.
        env().clock().advance(KRUserCompletion::kResetIntervalMs);
        typeText(c.typed);
        ASSERT_TRUE(waitFor([this] { return completion().isListShown(); }));
        EXPECT_EQ(completion().listedPartialName(), QStringLiteral("@bo"));
        c.move();
        // Checked without turning the event loop: the list must close within the key press or
        // click itself, or the Return that follows could still insert a name.
        EXPECT_EQ(completion().isListShown(), c.listStays);
        QTest::keyClick(&text(), Qt::Key_Return);
        EXPECT_EQ(text().toPlainText(), c.afterReturn);
        EXPECT_FALSE(completion().isListShown());
        // Once the list has gone, nothing inserts a name.
        EXPECT_FALSE(completion().insertSelectedCompletion());
    }
}

TEST_F(KRUserCompletionTest, AnOfferThatArrivesAfterTheCaretMovedOnOpensNoList)
{
    typeText(QStringLiteral("Hi @bo and more"));
    EXPECT_FALSE(completion().isListShown());
    // The text before the caret is no longer the name offered.
    NotificationCenter::defaultCenter().post(
        EditorNotifications::FoundUserAutoComplete, &text(),
        {{EditorNotifications::KeyFoundUserAutoComplete,
          QVariantMap{{"string", "@bo"}, {"array", QStringList{"bob", "bonnie"}}}}});
    EXPECT_FALSE(completion().isListShown());
    QTest::keyClick(&text(), Qt::Key_Return);
    // With no list open, Return is an ordinary line break.
    EXPECT_EQ(text().toPlainText(), QStringLiteral("Hi @bo and more\n"));
}
