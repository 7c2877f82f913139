// The tag editor against the local service: which ids open it, Save waiting for
// the tags, failed loads and saves keeping what the user has, and a save that
// reaches the page.

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "library/QBBookmarkToolWindows.h"
#include "library/QBEditTagsController.h"
#include "library/QBTokenField.h"
#include "platform/NotificationCenter.h"
#include "testing/routes/ServiceRoutes.h"
#include "tests/support/QuillbyTest.h"
#include "timeline/QBProgressSpinner.h"
#include "timeline/TimelineNotifications.h"

using namespace TimelineNotifications;

namespace {

// The load (GET) and the save (POST) share this path, so the counts and scripts below tell them
// apart by method alone.
const QString kBookmark = QStringLiteral("/posts/bookmarks/301");

} // namespace

// Drives the real sheet through its widgets and looks at the result from three sides: the requests
// the service counted, the tags in the service's state, and the TagsDidUpdate notifications. The
// state and the notifications matter most for a failed save, where both must stay as they were.
class QBEditTagsControllerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
        ServiceRoutes::installSampleBookmarks(env().service().state(), QStringLiteral("ann"));
        // Keeps the userInfo of each TagsDidUpdate, so a test can check what a save announced and,
        // by an empty list, that a failed save announced nothing.
        NotificationCenter::defaultCenter().addObserver(&m_observer, TagsDidUpdate,
                                                        [this](const Notification& n) { m_updates << n.userInfo; });
    }

    // The editor of `id` as the application makes it; null when it makes none.
    std::unique_ptr<QBEditTagsController> editor(const QString& id)
    {
        // Goes through the factory because that is where a bad id is turned down, with a null
        // pointer instead of a window.
        std::unique_ptr<KRToolWindow> made = QBBookmarkToolWindows::factory(nullptr)(
            KRToolWindows::EditTags, {{KRToolWindows::KeyBookmarkID, id}});
        // The cast is unchecked and holds only because EditTags was asked for. A null pointer
        // stays null through it, so a refusal reaches the caller as nullptr, and release() leaves
        // the new pointer as the sole owner.
        return std::unique_ptr<QBEditTagsController>(static_cast<QBEditTagsController*>(made.release()));
    }
    // Opens the sheet of 301 and waits for the load to end.
    std::unique_ptr<QBEditTagsController> openedEditor()
    {
        auto sheet = editor(QStringLiteral("301"));
        sheet->window()->show();
        // EXPECT, since a fatal ASSERT cannot be used in a function that returns a value. After a
        // timeout the test goes on with a sheet that is still loading.
        EXPECT_TRUE(waitFor([&] { return !sheet->progressSpinner()->isAnimating(); }));
        return sheet;
    }
    // Reads the service's side, not the sheet's, under the mutex that guards the state. It takes
    // ann's first bookmark, so the tests count on the samples listing 301 first.
    QString storedTags()
    {
        ServiceState& state = env().service().state();
        std::lock_guard guard(state.mutex);
        return state.bookmarks.value(QStringLiteral("ann")).first().value(QStringLiteral("tags")).toString();
    }

    QObject m_observer;
    QList<QVariantMap> m_updates;
};

TEST_F(QBEditTagsControllerTest, OpensOnlyForAnIDOfDigits)
{
    // "-3" and " 7" would pass QString::toInt, so parsing the id as a number is not a strict
    // enough check; "1/2" and "1?x" would change the path it is put into.
    for (const char* id : {"1?x", "", "12a", "-3", "1/2", " 7"})
        EXPECT_EQ(editor(QString::fromLatin1(id)), nullptr) << id;
    EXPECT_EQ(env().service().requests().size(), 0);

    auto sheet = openedEditor();
    EXPECT_EQ(env().service().count(QStringLiteral("GET"), kBookmark), 1);
    EXPECT_EQ(sheet->tagsField()->text(), QStringLiteral("home,recipes"));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_FALSE(sheet->retryButton()->isVisible());
}

TEST_F(QBEditTagsControllerTest, SaveWaitsForTheTagsAndAFailedLoadOffersRetry)
{
    // Scripted before the sheet exists, so the very first load gets the 500. It is used up by that
    // load, and Retry then reaches the sample bookmark.
    env().service().script(QStringLiteral("GET"), kBookmark, ScriptedAnswer::json(QVariantMap{}, 500));
    auto sheet = editor(QStringLiteral("301"));
    sheet->window()->show();
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return sheet->retryButton()->isVisible(); }));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_TRUE(sheet->messageLabel()->text().startsWith(QStringLiteral("Could not load the tags.")));

    // Typing and saving now would wipe the tags the service has: nothing is sent.
    sheet->tagsField()->setText(QStringLiteral("other"));
    // Called directly because a click on the disabled button would do nothing: the method itself
    // must refuse while no tags are loaded.
    sheet->update();
    EXPECT_EQ(env().service().count(QStringLiteral("POST"), kBookmark), 0);

    QTest::mouseClick(sheet->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return sheet->saveButton()->isEnabled(); }));
    EXPECT_FALSE(sheet->retryButton()->isVisible());
    // The loaded tags replace "other", which was typed while the load had failed.
    EXPECT_EQ(sheet->tagsField()->text(), QStringLiteral("home,recipes"));
}

TEST_F(QBEditTagsControllerTest, AFailedSaveKeepsTheSheetAndTheTypedTags)
{
    auto sheet = openedEditor();
    env().service().script(QStringLiteral("POST"), kBookmark, ScriptedAnswer::json(QVariantMap{}, 500));
    sheet->tagsField()->setText(QStringLiteral("kept,typed"));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return sheet->messageLabel()->isVisible(); }));
    EXPECT_TRUE(sheet->messageLabel()->text().startsWith(QStringLiteral("Could not save the tags.")));
    EXPECT_TRUE(sheet->window()->isVisible());
    EXPECT_EQ(sheet->tagsField()->text(), QStringLiteral("kept,typed"));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    // A failed save leaves no trace outside the sheet: no notification here, and the old tags in
    // the service below.
    EXPECT_TRUE(m_updates.isEmpty());
    EXPECT_EQ(storedTags(), QStringLiteral("home,recipes"));
}

TEST_F(QBEditTagsControllerTest, SavingSendsTheTagsAsTypedAndTellsThePage)
{
    auto sheet = openedEditor();
    sheet->tagsField()->setText(QStringLiteral("a,b"));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // A second press while the first is out sends nothing more.
    sheet->update();
    // The window closing is the sign of a finished save, so the single POST counted next covers
    // both presses.
    ASSERT_TRUE(waitFor([&] { return !sheet->window()->isVisible(); }));
    EXPECT_EQ(env().service().count(QStringLiteral("POST"), kBookmark), 1);
    EXPECT_EQ(storedTags(), QStringLiteral("a,b"));
    ASSERT_EQ(m_updates.size(), 1);
    EXPECT_EQ(m_updates.first().value(KeyID).toString(), QStringLiteral("301"));
    // The service gets "a,b" exactly as typed, while the page is told "a, b", with a space after
    // the comma.
    EXPECT_EQ(m_updates.first().value(KeyTags).toString(), QStringLiteral("a, b"));
}

TEST_F(QBEditTagsControllerTest, TheTokenFieldTakesTheFocusWithTheCaretAtTheEnd)
{
    auto sheet = openedEditor();
    QBTokenField* field = sheet->tagsField();
    QWidget* other = sheet->saveButton();
    // Puts the focus elsewhere first, so that giving it to the field is a real change.
    other->setFocus();
    QApplication::setActiveWindow(sheet->window());
    // A plain QLineEdit selects its whole text when focused with Qt::TabFocusReason, and the next
    // key would then replace all the tags. That makes this the reason to test with.
    field->setFocus(Qt::TabFocusReason);
    // Focus needs an active window, which the window system may grant late, hence the explicit
    // 5000 for the wait.
    ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }, 5000));
    EXPECT_FALSE(field->hasSelectedText());
    EXPECT_EQ(field->cursorPosition(), field->text().size());
}
