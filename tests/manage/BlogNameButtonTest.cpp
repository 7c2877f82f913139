// The blog-name button in the header of the Posts, Pages, Uploads and
// Categories sections: pressed with the mouse it opens the "Blogs" menu, and
// the section keeps the account's blogs fresh while it shows.

#include <functional>
#include <memory>

#include <QApplication>
#include <QMenu>
#include <QTest>

#include "manage/KRAllPostsController.h"
#include "manage/KRAllUploadsController.h"
#include "manage/QBCategoriesController.h"
#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/views/KRBlogsController.h"
#include "shell/views/KRHostnameButton.h"
#include "tests/support/NotificationLog.h"
#include "tests/support/QuillbyTest.h"

namespace {

// The maker and the getter of one entry belong together: the getter casts without a check, so it
// may only be given a widget from the same entry's maker. The caller owns that widget.
struct Section
{
    const char* name;
    std::function<QWidget*()> make;
    std::function<KRHostnameButton*(QWidget*)> button;
};

// Posts and Pages are one controller told apart by its flag, so both are listed to cover each
// mode.
const Section kSections[] = {
    {"Posts", [] { return new KRAllPostsController(false); },
     [](QWidget* w) { return static_cast<KRAllPostsController*>(w)->blogNameButton(); }},
    {"Pages", [] { return new KRAllPostsController(true); },
     [](QWidget* w) { return static_cast<KRAllPostsController*>(w)->blogNameButton(); }},
    {"Uploads", [] { return new KRAllUploadsController; },
     [](QWidget* w) { return static_cast<KRAllUploadsController*>(w)->blogNameButton(); }},
    {"Categories", [] { return new QBCategoriesController; },
     [](QWidget* w) { return static_cast<QBCategoriesController*>(w)->blogNameButton(); }},
};

} // namespace

class BlogNameButtonTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
        // The chosen blog is one of the two listed, so there is always another to switch to at the
        // start of a test.
        KRSettings::setString(QStringLiteral("ann.example"), SettingsKeys::AccountDefaultSite);
        setBlogs({QStringLiteral("ann.example"), QStringLiteral("notes.ann.example")});
    }

    // The blogs the service lists for ann.
    void setBlogs(const QStringList& names)
    {
        QVariantList blogs;
        for (const QString& name : names)
            blogs << QVariantMap{{QStringLiteral("uid"), QStringLiteral("https://%1/").arg(name)},
                                 {QStringLiteral("name"), name}};
        std::lock_guard guard(env().service().state().mutex);
        env().service().state().destinations.insert(QStringLiteral("ann"), blogs);
    }
    int configRequests()
    {
        int count = 0;
        // Other queries go to the same path, so only those with q=config count; each comparison
        // adds 0 or 1.
        for (const RecordedRequest& request : env().service().requests(QStringLiteral("GET"), QStringLiteral("/micropub")))
            count += request.queryValue(QStringLiteral("q")) == QLatin1String("config");
        return count;
    }
};

TEST_F(BlogNameButtonTest, APressOpensTheBlogsMenuInEverySection)
{
    // Filling the cache beforehand means the menu has its blogs at the first press, without
    // waiting for an answer.
    KRBlogsController::saveCachedDestinationsFrom(env().service().state().destinations.value(QStringLiteral("ann")));
    for (const Section& section : kSections) {
        SCOPED_TRACE(section.name);
        std::unique_ptr<QWidget> pane(section.make());
        pane->resize(700, 500);
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        KRHostnameButton* button = section.button(pane.get());

        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
        // Looked up between press and release: the menu has to open on the press and must not
        // block, or this line would not be reached while it is up.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << "no menu opened";
        EXPECT_EQ(menu->title(), QStringLiteral("Blogs"));
        QStringList titles;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                titles << action->text();
        // The second blog is the telling one, since the first is already the button's own title.
        EXPECT_TRUE(titles.contains(QStringLiteral("notes.ann.example"))) << titles.join(", ").toStdString();
        // Closed before the release so that no popup is left in the way of the next section.
        menu->close();
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
    }
}

TEST_F(BlogNameButtonTest, SectionsReadTheBlogsAgainWhenTheirWindowComesBack)
{
    for (const Section& section : kSections) {
        SCOPED_TRACE(section.name);
        std::unique_ptr<QWidget> pane(section.make());
        pane->resize(700, 500);
        // Back to one blog each time, because the section before ended with two.
        setBlogs({QStringLiteral("ann.example")});
        // The count runs on across sections, so only a rise above this value tells that the
        // present pane asked.
        const int before = configRequests();
        pane->show();
        pane->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
        ASSERT_TRUE(waitFor([&] { return configRequests() > before; })) << "not asked when shown";
        KRHostnameButton* button = section.button(pane.get());
        // The chevron stands for more than one blog. Waiting until it is gone proves the
        // single-blog list is in use, so its return below can only come from a new read.
        ASSERT_TRUE(waitFor([&] { return !button->showsChevron(); }));

        // A blog added elsewhere shows up when the user comes back to the window.
        setBlogs({QStringLiteral("ann.example"), QStringLiteral("notes.ann.example")});
        // Another window has to become active first, or activating the pane again would change
        // nothing.
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        pane->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
        ASSERT_TRUE(waitFor([&] { return button->showsChevron(); })) << "not asked when the window came back";
    }
}

// With room to spare in the header, the blog's name shows whole.
TEST_F(BlogNameButtonTest, TheHeaderShowsTheWholeBlogName)
{
    // Lengths and letter widths both vary: a name full of "m" needs far more room than its letter
    // count suggests, and one full of "i" and "l" far less.
    const char* names[] = {"ann.example", "notes.ann.example", "photographs-of-the-sea.quillby.example",
                           "illuminating.wiki", "www.mmmmmm.example"};
    for (const Section& section : kSections) {
        for (const char* name : names) {
            SCOPED_TRACE(std::string(section.name) + " " + name);
            // Set before the section is made, so the header has the name from the start.
            KRSettings::setString(QString::fromLatin1(name), SettingsKeys::AccountDefaultSite);
            std::unique_ptr<QWidget> pane(section.make());
            pane->resize(1100, 500);
            pane->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
            KRHostnameButton* button = section.button(pane.get());
            // An ASSERT, because comparing the shown text with the title proves nothing unless the
            // title is the full name.
            ASSERT_EQ(button->title(), QString::fromLatin1(name));
            EXPECT_EQ(button->shownTitle(), button->title());
        }
    }
}
