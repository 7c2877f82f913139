/*
 * Exercises the controls for choosing among signed-in accounts: the popover box with its menu, the
 * single account cell and the list of cells. Accounts are stored in the settings first, and the
 * widgets then get synthetic mouse, hover and palette events. A choice in a menu shows up as a
 * posted notification, which a log records together with its sender, so these tests check the
 * request and not the switch or removal that may follow it.
 */
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/NamedColors.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/service/KRSession.h"
#include "shell/views/KRAccountCell.h"
#include "shell/views/KRAccountPopoverBox.h"
#include "shell/views/KRAccountsCollectionView.h"
#include "shell/views/KRRoundedImageView.h"
#include "tests/support/NotificationLog.h"
#include "tests/support/PointerEvents.h"
#include "tests/support/QuillbyTest.h"
#include "tests/support/TestPalettes.h"

using PointerEvents::hover;

class KRAccountSwitcherTest : public QuillbyTest
{
protected:
    // Stores each account twice over: in the list of accounts, and with its username under the
    // account's own settings. The order given here is the order in which the menu test expects its
    // items.
    void addAccounts(const QStringList& usernames)
    {
        for (const QString& username : usernames) {
            const KRAccount account(username);
            KRSettings::addAccount(account);
            KRSettings::setString(username, SettingsKeys::AccountUsername, account);
        }
    }
    static void makeCurrent(const QString& username)
    {
        KRSession::shared().switchAccount(username);
    }
    // A box as the main window builds it, with its arrow.
    std::unique_ptr<KRAccountPopoverBox> makeBox()
    {
        auto box = std::make_unique<KRAccountPopoverBox>();
        box->resize(102, 40);
        auto* triangle = new QLabel(box.get());
        box->setTriangleView(triangle);
        box->setupAccountPopover();
        return box;
    }
};

// With a single account there is nothing to choose, so the box gives up its menu behaviour: no
// arrow, no hover colour, no menu on a press. It lets the window be dragged by it instead.
TEST_F(KRAccountSwitcherTest, WithOneAccountTheBoxIsNoMenu)
{
    addAccounts({QStringLiteral("ann")});
    auto box = makeBox();
    EXPECT_TRUE(box->triangleView()->isHidden());
    EXPECT_TRUE(box->mouseDownCanMoveWindow());
    const QColor fill = box->fillColor();
    hover(box.get(), true);
    EXPECT_EQ(box->fillColor(), fill);
    PointerEvents::mouse(box.get(), QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_EQ(box->accountsMenu(), nullptr);
}

TEST_F(KRAccountSwitcherTest, TheMenuListsEveryAccountAndSwitches)
{
    addAccounts({QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("cy")});
    makeCurrent(QStringLiteral("bob"));
    QImage avatar(64, 64, QImage::Format_RGB32);
    avatar.fill(Qt::red);
    // Only this account gets an avatar file, so one run covers an item with an image and one
    // without.
    KRAccount(QStringLiteral("ann")).saveProfileImage(avatar);

    const auto items = KRAccountPopoverBox::accountMenuItems();
    ASSERT_EQ(items.size(), 3);
    const QStringList titles{items[0].title, items[1].title, items[2].title};
    EXPECT_EQ(titles, (QStringList{QStringLiteral("@ann"), QStringLiteral("@bob"), QStringLiteral("@cy")}));
    EXPECT_EQ(QList<bool>({items[0].checked, items[1].checked, items[2].checked}),
              QList<bool>({false, true, false}));
    // The 64x64 avatar is shrunk to 20x20 and cut round: the middle pixel keeps the red while the
    // corner is transparent.
    EXPECT_EQ(items[0].image.size(), QSize(20, 20));
    EXPECT_EQ(items[0].image.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(items[0].image.pixelColor(0, 0).alpha(), 0) << "round";
    EXPECT_TRUE(items[1].image.isNull()) << "no avatar file";

    auto box = makeBox();
    EXPECT_FALSE(box->triangleView()->isHidden());
    EXPECT_FALSE(box->mouseDownCanMoveWindow());
    // The log has to exist before the actions are triggered, or the posts would go unrecorded.
    NotificationLog switches(ShellNotifications::SwitchAccount);
    PointerEvents::mouse(box.get(), QEvent::MouseButtonPress, Qt::LeftButton);
    QMenu* menu = box->accountsMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QStringLiteral("Accounts"));
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_TRUE(menu->actions()[1]->isChecked());
    EXPECT_FALSE(menu->actions()[0]->icon().isNull());

    // The third item is another account and the second the current one. Both post a request, so
    // whoever receives it must cope with a switch to the account already in use.
    menu->actions()[2]->trigger();
    menu->actions()[1]->trigger();
    ASSERT_EQ(switches.seen.size(), 2) << "the current account too";
    EXPECT_EQ(switches.seen[0].sender, box.get());
    EXPECT_EQ(switches.seen[0].userInfo.value(ShellNotifications::KeyUsername), QStringLiteral("cy"));
    EXPECT_EQ(switches.seen[1].userInfo.value(ShellNotifications::KeyUsername), QStringLiteral("bob"));
    menu->close();
}

TEST_F(KRAccountSwitcherTest, TheFillFollowsTheAppearanceAndTheHover)
{
    // Two accounts are needed, because a box with only one ignores the hover.
    addAccounts({QStringLiteral("ann"), QStringLiteral("bob")});
    auto box = makeBox();
    box->setFillColor(QColor(250, 250, 250));
    // Run again after the fill was changed, so that the box saves the new colour as the one to
    // return to in the light look.
    box->setupAccountPopover();
    EXPECT_EQ(box->savedFillColor(), QColor(250, 250, 250));

    box->setPalette(TestPalettes::dark());
    EXPECT_EQ(box->fillColor().alpha(), 0) << "clear in the dark look";
    hover(box.get(), true);
    EXPECT_EQ(box->fillColor(), qb_namedColor(KRAccountPopoverBox::kHoverColorName, true));
    // Leaving the box in the dark look goes back to clear, not to the saved light colour.
    hover(box.get(), false);
    EXPECT_EQ(box->fillColor().alpha(), 0);

    // A palette made from a light grey brings the light look back, and with it the colour saved by
    // the setup.
    box->setPalette(QPalette(QColor(240, 240, 240)));
    EXPECT_EQ(box->fillColor(), QColor(250, 250, 250));
}

TEST_F(KRAccountSwitcherTest, AnAccountCellShowsTheAvatarAndKeepsIt)
{
    const KRAccount ann(QStringLiteral("ann"));
    // The test service must know the account before the cell asks it for the avatar.
    env().service().state().addAccount(QStringLiteral("ann-token"),
                                       {{QStringLiteral("username"), ann.username()}});
    KRAccountCell cell;
    cell.setupWithAccount(ann);
    EXPECT_TRUE(cell.plusField()->isHidden());
    EXPECT_EQ(cell.profileImageView()->currentImageURL(),
              env().service().baseUrl() + QStringLiteral("/ann/avatar.jpg"));
    // The avatar arrives asynchronously. Once its file exists, both the view and the account's own
    // cache must hold the image.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(ann.cachedProfileFile()); }));
    EXPECT_FALSE(cell.profileImageView()->image().isNull());
    EXPECT_FALSE(ann.cachedProfileImage().isNull());

    EXPECT_TRUE(cell.arrowImageView()->isHidden());
    cell.setSelected(true);
    EXPECT_FALSE(cell.arrowImageView()->isHidden());

    // The placeholder that adds an account: "+", never the arrow, no avatar.
    cell.prepareForReuse();
    EXPECT_FALSE(cell.account().has_value());
    EXPECT_TRUE(cell.profileImageView()->image().isNull());
    // Counted before the setup: an empty username has no avatar address, so the number of requests
    // must stay the same.
    const int requests = env().service().requests().size();
    cell.setupWithAccount(KRAccount(QString()));
    cell.setSelected(true);
    EXPECT_FALSE(cell.plusField()->isHidden());
    EXPECT_TRUE(cell.arrowImageView()->isHidden());
    EXPECT_EQ(env().service().requests().size(), requests);
}

TEST_F(KRAccountSwitcherTest, TheAccountsListOffersRemoveAccountAMomentAfterARightClick)
{
    KRAccountsCollectionView list;
    list.resize(300, 80);
    list.setAccounts({KRAccount(QStringLiteral("ann")), KRAccount(QString())});
    ASSERT_EQ(list.count(), 2);
    // The list goes through show() and gets its layout without appearing on a screen. The layout
    // is forced next because visualItemRect() needs it to give a usable position for the press.
    list.setAttribute(Qt::WA_DontShowOnScreen);
    list.show();
    list.doItemsLayout();
    NotificationLog removals(ShellNotifications::RemoveAccount);

    const struct
    {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        bool offers;
    } presses[] = {{Qt::LeftButton, Qt::NoModifier, false},
                   {Qt::RightButton, Qt::NoModifier, true},
                   {Qt::LeftButton, Qt::ControlModifier, true}};
    // A press selects the item at once, while the menu waits for the delay to pass on the test
    // clock, so nothing really sleeps. Control with the left button counts as a right click; a
    // plain left click selects and offers no menu.
    for (const auto& p : presses) {
        const QPoint center = list.visualItemRect(list.item(0)).center();
        PointerEvents::mouse(list.viewport(), QEvent::MouseButtonPress, p.button, center, p.modifiers);
        PointerEvents::mouse(list.viewport(), QEvent::MouseButtonRelease, p.button, center, p.modifiers);
        EXPECT_TRUE(list.item(0)->isSelected());
        EXPECT_EQ(list.optionsMenu(), nullptr) << "not yet";
        env().clock().advance(KRAccountsCollectionView::kOptionsMenuDelayMs);
        EXPECT_EQ(list.optionsMenu() != nullptr, p.offers) << p.button << " " << int(p.modifiers);
        if (list.optionsMenu())
            list.optionsMenu()->close();
        // Lets events left over from closing the menu run before the next press checks that no
        // menu is there.
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(list.cellAt(0)->isSelected());
    EXPECT_FALSE(list.cellAt(0)->arrowImageView()->isHidden());

    PointerEvents::mouse(list.viewport(), QEvent::MouseButtonPress, Qt::RightButton,
              list.visualItemRect(list.item(0)).center());
    env().clock().advance(KRAccountsCollectionView::kOptionsMenuDelayMs);
    ASSERT_NE(list.optionsMenu(), nullptr);
    EXPECT_EQ(list.optionsMenu()->title(), QStringLiteral("Options"));
    ASSERT_EQ(list.optionsMenu()->actions().size(), 1);
    EXPECT_EQ(list.optionsMenu()->actions()[0]->text(), QStringLiteral("Remove Account"));
    // Triggering the action only posts the removal request, with the list as its sender.
    list.optionsMenu()->actions()[0]->trigger();
    ASSERT_EQ(removals.seen.size(), 1);
    EXPECT_EQ(removals.seen[0].sender, &list);
    list.optionsMenu()->close();
}
