// The uploads grid's item: what its menu offers for each kind and collection
// state, what its commands copy and post.

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include "manage/KRPhotoCell.h"
#include "manage/UploadsNotifications.h"
#include "platform/NotificationCenter.h"
#include "shell/helpers/ShellNotifications.h"
#include "tests/support/QuillbyTest.h"

namespace {

// Collects the notifications of one name from its construction on. The observer captures `this`,
// so a Posted must stay at its address, neither copied nor moved, while such notifications may
// still be posted.
struct Posted
{
    QList<Notification> notifications;
    Posted(QObject* owner, const QString& name)
    {
        NotificationCenter::defaultCenter().addObserver(owner, name,
                                                        [this](const Notification& n) { notifications << n; });
    }
};

} // namespace

// Adds nothing to QuillbyTest but a name for the suite. The tests build their cells directly, set
// the public fields, call a command and then look at the clipboard, the menu or the notifications.
class KRPhotoCellTest : public QuillbyTest
{
};

TEST_F(KRPhotoCellTest, CopiedTextsOfEachKind)
{
    struct Case
    {
        const char* url;
        const char* markdown;
        bool offersHTMLWithoutPlayer;
    };
    // A photo gets the "!" of a Markdown image and the others a plain link with no text. The
    // second address does not end in .jpg because of its query, and so counts as no photo. The
    // audio file is the one case that offers HTML without a player.
    const Case cases[] = {
        {"https://b.example/a.jpg", "![](https://b.example/a.jpg)", false},
        {"https://b.example/a.jpg?x=1", "[](https://b.example/a.jpg?x=1)", false},
        {"https://b.example/clip.mp4", "[](https://b.example/clip.mp4)", false},
        {"https://b.example/song.mp3", "[](https://b.example/song.mp3)", true},
        {"https://b.example/notes.pdf", "[](https://b.example/notes.pdf)", false},
    };
    KRPhotoCell cell;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        cell.url = QString::fromUtf8(c.url);
        // Has to follow each change of `url`, because it fits the menu to the kind of file. One
        // cell serves all the cases, so the entry that appears for the MP3 must be hidden again
        // for the PDF.
        cell.setupForURL();
        cell.copyMarkdown();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(c.markdown));
        EXPECT_EQ(cell.htmlWithoutPlayerItem()->isVisible(), c.offersHTMLWithoutPlayer);
        cell.copyLink();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), cell.url);
    }
    cell.url = QStringLiteral("https://b.example/song.mp3");
    cell.copyHTMLwithoutPlayer();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "<audio src=\"https://b.example/song.mp3\" preload=\"metadata\" style=\"display: none\"></audio>");

    // A photo's HTML carries its description, without double quotes.
    cell.url = QStringLiteral("https://b.example/a.jpg");
    // A double quote would end the alt attribute early, so the quotes are dropped and the words
    // kept.
    cell.alt = QStringLiteral("A \"red\" door");
    // Cleared first, because the HTML may reach the clipboard after copyHTML() has returned.
    // Otherwise the wait below would be met at once by the audio tag copied before.
    QGuiApplication::clipboard()->clear();
    cell.copyHTML();
    ASSERT_TRUE(waitFor([] { return !QGuiApplication::clipboard()->text().isEmpty(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "<img src=\"https://b.example/a.jpg\" alt=\"A red door\">");
}

TEST_F(KRPhotoCellTest, RemoveFromCollectionShowsOnlyWithACollection)
{
    KRPhotoCell cell;
    QMenu* menu = cell.menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->actions().contains(cell.removeFromCollectionItem()));
    const QBCollection trip{QStringLiteral("Trip"), QStringLiteral("https://b.example/c/trip")};
    cell.setupForCollection(&trip);
    // The entry goes in as the second of the menu. value(1) gives a null pointer if the menu is
    // shorter, so the assertion fails without reading past the end.
    ASSERT_EQ(menu->actions().value(1), cell.removeFromCollectionItem());
    EXPECT_EQ(cell.removeFromCollectionItem()->text(), "Remove from Trip");
    // Set up again for another collection, then for none: one entry, then none.
    const QBCollection garden{QStringLiteral("Garden"), QStringLiteral("https://b.example/c/garden")};
    cell.setupForCollection(&garden);
    EXPECT_EQ(menu->actions().count(cell.removeFromCollectionItem()), 1);
    EXPECT_EQ(cell.removeFromCollectionItem()->text(), "Remove from Garden");
    // A null collection means that no collection is shown, and the entry is taken out of the menu
    // rather than greyed.
    cell.setupForCollection(nullptr);
    EXPECT_FALSE(menu->actions().contains(cell.removeFromCollectionItem()));

    // Items of other lists have no menu at all.
    KRPhotoCell cover;
    // Leaves the cell without a menu, so code that handles cells has to expect a null menu().
    cover.disableMenu();
    EXPECT_EQ(cover.menu(), nullptr);
    EXPECT_FALSE(cover.hasMenu());
}

TEST_F(KRPhotoCellTest, CommandsPostWhatTheirReceiversNeed)
{
    // Declared before the four logs and so destroyed after them; it is the observer under which
    // they are all registered.
    QObject owner;
    Posted newPosts(&owner, ShellNotifications::NewPostWithPhoto);
    Posted infos(&owner, ShellNotifications::ShowInfo);
    Posted removals(&owner, UploadsNotifications::RemoveFromCollection);
    Posted deletions(&owner, UploadsNotifications::DeleteSelectedPhoto);

    KRPhotoCell cell;
    cell.url = QStringLiteral("https://b.example/clip.mp4");
    cell.poster_url = QStringLiteral("https://b.example/clip.png");
    // Height and description are left unset on purpose of the checks below: an unset value is left
    // out of the user info, not sent as zero or as empty text.
    cell.width = 1920;
    cell.promptNewPostWithSelectedPhoto();
    ASSERT_EQ(newPosts.notifications.size(), 1);
    const QVariantMap info = newPosts.notifications[0].userInfo;
    EXPECT_EQ(info.value("url").toString(), cell.url);
    EXPECT_EQ(info.value("poster").toString(), cell.poster_url);
    EXPECT_EQ(info.value("width").toLongLong(), 1920);
    EXPECT_FALSE(info.contains("height"));
    EXPECT_FALSE(info.contains("alt"));

    cell.getInfo();
    ASSERT_EQ(infos.notifications.size(), 1);
    // Without a description the text is sent as an empty string and the "ai" mark as false, so the
    // receiver finds both keys.
    EXPECT_EQ(infos.notifications[0].userInfo.value("text"), QVariant(QString("")));
    EXPECT_EQ(infos.notifications[0].userInfo.value("ai"), QVariant(false));

    cell.removeFromCollection();
    cell.deleteSelectedPhoto();
    ASSERT_EQ(removals.notifications.size(), 1);
    EXPECT_EQ(removals.notifications[0].userInfo.value("url").toString(), cell.url);
    EXPECT_EQ(deletions.notifications.size(), 1);

    // Without a URL there is nothing to show or remove.
    cell.url.clear();
    cell.getInfo();
    cell.removeFromCollection();
    // Both counts are still 1 from the calls above, so the calls without a URL posted nothing.
    EXPECT_EQ(infos.notifications.size(), 1);
    EXPECT_EQ(removals.notifications.size(), 1);
}
