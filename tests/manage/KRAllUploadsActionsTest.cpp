// What the user does with a file of the Uploads section: open it, show its
// info, copy its HTML, delete it, take it out of a collection; each acts on one
// selected file.

#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "manage/KRDoubleClickCollectionView.h"
#include "manage/KRUploadsModel.h"
#include "manage/UploadsNotifications.h"
#include "platform/NotificationCenter.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/seams/KRCommands.h"
#include "shell/views/KRHostnameButton.h"
#include "shell/seams/KRMenuItemState.h"
#include "testing/ScriptedAnswer.h"
#include "tests/manage/UploadsPaneTest.h"

namespace {

// The notifications of the given names, in the order they were posted.
class PostedNotifications : public QObject
{
public:
    // Registers one observer for each name, all adding to the same list, so the order between
    // different names is kept.
    explicit PostedNotifications(const QStringList& names)
    {
        for (const QString& name : names)
            NotificationCenter::defaultCenter().addObserver(this, name, [this](const Notification& n) { posted << n; });
    }
    // The observers hold a pointer to this object. Left registered, the next notification would
    // write to an object that no longer exists.
    ~PostedNotifications() override { NotificationCenter::defaultCenter().removeObserver(this); }
    QList<Notification> named(const QString& name) const
    {
        QList<Notification> found;
        for (const Notification& n : posted)
            if (n.name == name)
                found << n;
        return found;
    }
    // Open to the tests, which clear it between steps so that positions such as value(0) count
    // from the current step.
    QList<Notification> posted;
};

} // namespace

// Adds to the shared Uploads fixture the two things these tests need: selecting files as a user
// would, and reading which deletions reached the service. Files are removed through
// /micropub/media, while collections are changed through /micropub, so the two kinds of request
// can be told apart by path.
class KRAllUploadsActionsTest : public UploadsPaneTest
{
protected:
    void selectRows(const QList<int>& rows)
    {
        // One change, as a drag over several items makes.
        QItemSelection items;
        for (int row : rows)
            items.select(m_pane->model()->index(row), m_pane->model()->index(row));
        // The whole selection is passed in one call, so the view reports one change. Selecting row
        // by row would report several, and the test that expects a single UpdateInfo would fail.
        m_pane->collectionView()->selectionModel()->select(items, QItemSelectionModel::ClearAndSelect);
    }
    QList<RecordedRequest> deletions() { return service().requests(QStringLiteral("POST"), QStringLiteral("/micropub/media")); }
};

// With several files selected, each command must still act once, on the file that selectedUpload()
// gives. The second half selects the files one at a time to check what each notification carries.
TEST_F(KRAllUploadsActionsTest, CommandsActOnOneOfTheSelectedFiles)
{
    // The file added last is listed first, so the rows are a.png, b.png and song.m4a.
    UploadsLibrary::addUpload(service(), {fileURL("song.m4a")});
    UploadsLibrary::addUpload(service(), {fileURL("b.png"), {}, 0, 0, QStringLiteral("A boat"), true});
    UploadsLibrary::addUpload(service(), {fileURL("a.png")});
    KRAllUploadsController& uploads = pane();
    ASSERT_EQ(uploads.allPosts().size(), 3);
    PostedNotifications posted({ShellNotifications::OpenPhotoURL, ShellNotifications::OpenVideoURL,
                                ShellNotifications::ShowInfo, UploadsNotifications::UpdateInfo});

    // Copy is "Copy HTML" here, and only with a selection.
    KRMenuItemState copy;
    copy.action = KRCommands::copyLinkOrHTML;
    uploads.validateMenuItem(copy);
    EXPECT_EQ(copy.title, "Copy HTML");
    EXPECT_FALSE(copy.enabled);

    selectRows({0, 1, 2});
    ASSERT_EQ(posted.named(UploadsNotifications::UpdateInfo).size(), 1) << "the info window follows one file";
    uploads.validateMenuItem(copy);
    EXPECT_TRUE(copy.enabled);
    // The test does not fix which of the three files is chosen, only that the commands agree on
    // it.
    const QString acted = uploads.selectedUpload()->url();

    uploads.showInfo(nullptr);
    uploads.openSelectedItem();
    // 1001 is the second button, Cancel, so the question is shown but the file stays for the steps
    // that follow.
    env().alerts().answerNext(1001);
    uploads.delete_(nullptr);
    // Emptied first, so that text left from an earlier copy cannot satisfy the check.
    QGuiApplication::clipboard()->clear();
    uploads.copyLinkOrHTML(nullptr);
    ASSERT_EQ(posted.named(ShellNotifications::ShowInfo).size(), 1);
    EXPECT_EQ(posted.named(ShellNotifications::ShowInfo).first().userInfo.value("url").toString(), acted);
    // The chosen file may be a photo or audio, which open through different notifications, so the
    // two are counted together.
    EXPECT_EQ(posted.named(ShellNotifications::OpenPhotoURL).size() + posted.named(ShellNotifications::OpenVideoURL).size(),
              1);
    EXPECT_EQ(env().alerts().shown().size(), 1);
    EXPECT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() == uploads.selectedUpload()->htmlTag(); }))
        << qPrintable(QGuiApplication::clipboard()->text());

    // A photo opens with copying allowed and, never described, no "alt"; Return on
    // an audio file opens a video window.
    posted.posted.clear();
    selectRows({0});
    uploads.openSelectedItem();
    // value(0) gives an empty notification when none was posted, so a failure shows up in the
    // checks below and does not end the run.
    const QVariantMap photo = posted.named(ShellNotifications::OpenPhotoURL).value(0).userInfo;
    EXPECT_EQ(photo.value("url").toUrl(), QUrl(fileURL("a.png")));
    EXPECT_TRUE(photo.value("allow_copy").toBool());
    EXPECT_FALSE(photo.contains("alt"));
    selectRows({1});
    uploads.openSelectedItem();
    EXPECT_EQ(posted.named(ShellNotifications::OpenPhotoURL).value(1).userInfo.value("alt").toString(), "A boat");
    selectRows({2});
    QTest::keyClick(uploads.collectionView(), Qt::Key_Return);
    ASSERT_EQ(posted.named(ShellNotifications::OpenVideoURL).size(), 1);
    EXPECT_EQ(posted.named(ShellNotifications::OpenVideoURL).first().userInfo.value("url").toUrl(),
              QUrl(fileURL("song.m4a")));

    // Info and the info window's update carry the description and its origin.
    posted.posted.clear();
    // Selecting the file posts UpdateInfo and showInfo() posts ShowInfo, so the loop finds one of
    // each and expects the same content in both.
    selectRows({1});
    uploads.showInfo(nullptr);
    for (const QString& name : {ShellNotifications::ShowInfo, UploadsNotifications::UpdateInfo}) {
        const QVariantMap info = posted.named(name).value(0).userInfo;
        EXPECT_EQ(info.value("text").toString(), "A boat") << qPrintable(name);
        EXPECT_TRUE(info.value("ai").toBool()) << qPrintable(name);
        EXPECT_FALSE(info.contains("background_update")) << qPrintable(name);
    }
}

// The question comes up from the Delete key as well as from the notification, and only Delete
// sends a request. After the deletion the pane lists the files again, which is the second listing
// waited for.
TEST_F(KRAllUploadsActionsTest, DeletingAsksThenRemovesTheFile)
{
    const QStringList photos = addPhotos(2);
    KRAllUploadsController& uploads = pane();
    selectRows({0});

    // "Cancel" sends nothing.
    env().alerts().answerNext(1001);
    QTest::keyClick(uploads.collectionView(), Qt::Key_Delete);
    ASSERT_EQ(env().alerts().shown().size(), 1);
    const auto ask = env().alerts().last();
    EXPECT_EQ(ask.title, "Delete \"p1.png\"?");
    EXPECT_EQ(ask.message, "This upload will be removed from your blog.");
    EXPECT_EQ(ask.buttons, QStringList({"Delete", "Cancel"}));
    EXPECT_EQ(ask.window, uploads.window());
    QCoreApplication::processEvents();
    EXPECT_TRUE(deletions().isEmpty());

    // "Delete" (the context menu's command arrives as a notification).
    NotificationCenter::defaultCenter().post(UploadsNotifications::DeleteSelectedPhoto);
    ASSERT_TRUE(waitForListing(2));
    ASSERT_EQ(deletions().size(), 1);
    EXPECT_EQ(deletions().first().formValue("action"), "delete");
    EXPECT_EQ(deletions().first().formValue("url"), photos.at(0));
    EXPECT_TRUE(deletions().first().formFields().contains({QStringLiteral("mp-destination"), QString()}));
    EXPECT_EQ(uploads.allPosts().size(), 1);
    // Two questions and no error alert.
    EXPECT_EQ(env().alerts().shown().size(), 2);
    EXPECT_FALSE(uploads.blogNameButton()->isHidden());
}

// The server's own explanation is shown when there is one. An empty one gives way to a fixed
// sentence, and an answer that is not JSON is described by its status, so "oops" never reaches the
// user.
TEST_F(KRAllUploadsActionsTest, AFailedDeletionSaysWhyAndKeepsTheFile)
{
    addPhotos(1);
    KRAllUploadsController& uploads = pane();
    struct Case
    {
        ScriptedAnswer answer;
        QString message;
    };
    const QList<Case> cases{
        {ScriptedAnswer::json(QVariantMap{{"error", "forbidden"}, {"error_description", ""}}),
         "The upload could not be deleted."},
        {ScriptedAnswer::json(QVariantMap{{"error", "forbidden"}, {"error_description", "Not yours."}}), "Not yours."},
        {ScriptedAnswer::text("oops", "text/plain", 500), "The server returned HTTP 500 (internal server error)."},
    };
    for (const Case& c : cases) {
        env().alerts().clear();
        service().script("POST", "/micropub/media", c.answer);
        selectRows({0});
        uploads.delete_(nullptr);
        // Two alerts in each round: the question, then the error. The list is cleared at the start
        // of every round, so the count begins again at zero.
        ASSERT_TRUE(waitFor([&] { return env().alerts().shown().size() == 2; })) << qPrintable(c.message);
        EXPECT_EQ(env().alerts().last().title, "Error Deleting Upload");
        EXPECT_EQ(env().alerts().last().message, c.message);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(listings().size(), 1) << "a failed deletion refetches nothing";
    EXPECT_EQ(uploads.allPosts().size(), 1);
}

// Taking a file out of a collection must change only the collection. The file itself stays in the
// library, so the request is an update of the collection's address that names the photo to drop.
TEST_F(KRAllUploadsActionsTest, RemovingFromTheShownCollection)
{
    const QStringList photos = addPhotos(2);
    const QString trip = UploadsLibrary::addCollection(service(), QStringLiteral("Trip"), photos);
    KRAllUploadsController& uploads = pane();
    const auto removeFirst = [&] {
        NotificationCenter::defaultCenter().post(UploadsNotifications::RemoveFromCollection, nullptr,
                                                 {{ShellNotifications::KeyURL, photos.at(0)}});
    };
    // Without a collection shown there is nothing to take it out of.
    removeFirst();
    QCoreApplication::processEvents();
    EXPECT_TRUE(service().requests("POST", "/micropub").isEmpty());

    uploads.showCollection(QBCollection{QStringLiteral("Trip"), trip});
    ASSERT_TRUE(waitForListing(2));
    ASSERT_EQ(uploads.allPosts().size(), 2);
    // Counted before the removal, so that the later wait can tell a new query from those sent
    // while the collection was being opened.
    const int collectionQueries = service().requests("GET", "/micropub").size();
    removeFirst();
    // The third listing: the first came with the pane, the second with showCollection() and this
    // one follows the removal.
    ASSERT_TRUE(waitForListing(3));
    ASSERT_TRUE(waitFor([&] { return service().requests("GET", "/micropub").size() > collectionQueries; }));
    const RecordedRequest update = service().requests("POST", "/micropub").value(0);
    const QVariantMap body = QJsonDocument::fromJson(update.body).object().toVariantMap();
    EXPECT_EQ(body.value("mp-channel"), "collections");
    EXPECT_EQ(body.value("action"), "update");
    EXPECT_EQ(body.value("url"), trip);
    // The photo is sent as a list under "delete", so only that value leaves the collection and the
    // other photo stays in it.
    EXPECT_EQ(body.value("delete").toMap().value("photo").toStringList(), QStringList{photos.at(0)});
    EXPECT_EQ(listings().last().queryValue("quillby-collection"), trip);
    ASSERT_EQ(uploads.allPosts().size(), 1);
    EXPECT_EQ(uploads.allPosts().first()->url(), photos.at(1));
}
