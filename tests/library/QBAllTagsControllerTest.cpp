// The All Tags window against the local service: the list, the filter as typed,
// and Return from the filter to the list and on to the Bookmarks pane.

#include <QLineEdit>
#include <QTest>

#include "library/QBAllTagsController.h"
#include "library/QBBookmarksNotifications.h"
#include "library/QBTagsTableView.h"
#include "platform/NotificationCenter.h"
#include "testing/routes/ServiceRoutes.h"
#include "tests/support/QuillbyTest.h"

using namespace QBBookmarksNotifications;

class QBAllTagsControllerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
        ServiceRoutes::installSampleBookmarks(env().service().state(), QStringLiteral("ann"));
        NotificationCenter::defaultCenter().addObserver(
            &m_observer, SelectTag, [this](const Notification& n) { m_selected << n.userInfo.value(KeyName).toString(); });
    }

    QObject m_observer;
    QStringList m_selected;
};

TEST_F(QBAllTagsControllerTest, TypingFiltersWithCaseAndReturnGoesToTheListThenThePane)
{
    QBAllTagsController tags;
    QWidget* window = tags.window();
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(waitFor([&] { return tags.allTags().size() == 5; }));
    EXPECT_EQ(tags.allTags(), (QStringList{"books", "Home", "home", "photos", "recipes"}));
    EXPECT_EQ(env().service().count(QStringLiteral("GET"), QStringLiteral("/posts/bookmarks/tags")), 1);

    tags.searchField()->setFocus();
    QTest::keyClicks(tags.searchField(), QStringLiteral("ho"));
    EXPECT_EQ(tags.currentTags(), (QStringList{"home", "photos"}));
    EXPECT_EQ(tags.tableView()->model()->rowCount(), 2);

    QTest::keyClick(tags.searchField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return tags.tableView()->hasFocus(); }, 5000));
    EXPECT_TRUE(m_selected.isEmpty());
    QTest::keyClick(tags.tableView(), Qt::Key_Return);
    EXPECT_EQ(m_selected, QStringList{QStringLiteral("home")});

    // Find goes back to the filter; clearing it shows every tag again.
    tags.performFindPanelAction();
    EXPECT_TRUE(tags.searchField()->hasSelectedText());
    tags.searchField()->clear();
    EXPECT_EQ(tags.currentTags().size(), 5);
}
