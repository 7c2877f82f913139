// The Uploads section's poll for new files and descriptions: its pace on the
// clock, what a tick asks, how descriptions reach the grid and the info window,
// and the notice for a generated description.

#include <QLineEdit>

#include "manage/KRUploadsModel.h"
#include "manage/QBUploadDescriptionNotice.h"
#include "manage/UploadsNotifications.h"
#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ShellNotifications.h"
#include "testing/ScriptedAnswer.h"
#include "tests/manage/UploadsPaneTest.h"

// Time moves here when a test advances the environment's clock, so polls can be counted exactly. A
// test makes the pane, changes the service's library, lets time pass with tick and then looks at
// the listings sent and at the grid. Polls and full listings use the same route and are told apart
// by their limit, 30 against 200.
class KRAllUploadsPollTest : public UploadsPaneTest
{
protected:
    // Moves the clock on and waits for the poll it sent, if any, to be answered.
    void tick(qint64 msec)
    {
        env().clock().advance(msec);
        // A poll that finds a new file starts a full listing, so both flags are watched. If the
        // step sent nothing, both are already false and the wait ends at once. The pane must exist
        // before the first tick.
        EXPECT_TRUE(waitFor([&] { return !m_pane->isCheckingForNewUploads() && !m_pane->isFetchingUploads(); }));
    }
    // Each step answered before the next: a tick skips while a poll is still out.
    void ticks(int count, qint64 step)
    {
        for (int i = 0; i < count; ++i)
            tick(step);
    }
    // Changes the record in place, under the mutex that guards the service's state. Addresses and
    // order stay the same, so the next poll meets a new description but the same newest file.
    void setDescription(const QString& url, const QString& alt, bool isAI)
    {
        std::lock_guard guard(service().state().mutex);
        for (QVariantMap& item : service().state().blogUploads)
            if (item.value("url").toString() == url) {
                item.insert("alt", alt);
                item.insert("quillby-ai", isAI);
            }
    }
};

TEST_F(KRAllUploadsPollTest, ThePaceIsFastForAMinuteAfterEachUpload)
{
    addPhotos(1);
    KRAllUploadsController& uploads = pane();
    ASSERT_TRUE(uploads.isPolling());
    EXPECT_EQ(uploads.uploadsCheckInterval(), 10000);
    // The poll is due at 10000 ms exactly: 9999 sends nothing, and one more millisecond sends it.
    tick(9999);
    EXPECT_EQ(listings().size(), 1);
    tick(1);
    ASSERT_EQ(listings().size(), 2);
    EXPECT_EQ(listings().last().queryValue("limit"), "30");

    // Two uploads 30 s apart: every 5 s until 60 s after the second, then 10 s again.
    uploads.didFinishUpload();
    // Six steps of 5 s make 30 s and six polls. With the first listing and the poll above that is
    // 8, so finishing an upload sends no listing of its own.
    ticks(6, 5000);
    uploads.didFinishUpload();
    const int before = listings().size();
    EXPECT_EQ(before, 2 + 6);
    // The second upload starts the minute afresh, so all 12 steps send a poll. Were the minute
    // still counted from the first upload, the fast pace would end after 6 steps, and the other 30
    // s would bring 3 polls, 9 in all.
    ticks(12, 5000);
    EXPECT_EQ(listings().size(), before + 12);
    EXPECT_EQ(uploads.uploadsCheckInterval(), 10000);
    // At the slow pace the first 5 s send nothing and the next 5 s complete the interval.
    tick(5000);
    EXPECT_EQ(listings().size(), before + 12);
    tick(5000);
    EXPECT_EQ(listings().size(), before + 13);

    // Off screen, no poll.
    uploads.hide();
    ticks(6, 10000);
    EXPECT_EQ(listings().size(), before + 13);
    EXPECT_FALSE(uploads.isPolling());
}

TEST_F(KRAllUploadsPollTest, APollBringsChangedDescriptionsWithoutAListing)
{
    const QStringList photos = addPhotos(3);
    KRAllUploadsController& uploads = pane();
    class Updates : public QObject
    {
    } owner;
    QList<QVariantMap> updates;
    NotificationCenter::defaultCenter().addObserver(&owner, UploadsNotifications::UpdateInfo,
                                                    [&](const Notification& n) { updates << n.userInfo; });

    // An edit made elsewhere updates quietly; two generated ones show the notice once.
    setDescription(photos.at(0), "Edited elsewhere", false);
    setDescription(photos.at(1), "A generated one", true);
    setDescription(photos.at(2), "Another generated", true);
    tick(10000);
    EXPECT_EQ(listings().size(), 2) << "the newest file did not change: no listing";
    EXPECT_EQ(uploads.allPosts().at(0)->alt(), "Edited elsewhere");
    EXPECT_FALSE(uploads.allPosts().at(0)->isAI());
    EXPECT_EQ(uploads.allPosts().at(1)->alt(), "A generated one");
    EXPECT_TRUE(uploads.allPosts().at(1)->isAI());
    // One notification goes out for each changed record, in the order of the grid, though the
    // notice is shared by the two generated descriptions.
    ASSERT_EQ(updates.size(), 3);
    EXPECT_EQ(updates.first().value("url").toString(), photos.at(0));
    EXPECT_EQ(updates.first().value("text").toString(), "Edited elsewhere");
    EXPECT_TRUE(updates.first().value("background_update").toBool());
    QBUploadDescriptionNotice* notice = uploads.descriptionNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), "Finished generating photo description.");
    // The notice lets mouse events through to whatever lies under it.
    EXPECT_TRUE(notice->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Nothing new: no notification; the notice fades out 5 s after it came.
    tick(4000);
    EXPECT_EQ(updates.size(), 3);
    EXPECT_TRUE(notice->isVisible());
    // This completes the 5 s. The clock is advanced directly and the wait is for the notice to be
    // hidden, because the fade still has to run. The next poll is not due until 10 s after the
    // last, so it cannot interfere.
    env().clock().advance(1000);
    EXPECT_TRUE(waitFor([&] { return notice->isHidden(); }));
    NotificationCenter::defaultCenter().removeObserver(&owner);
}

TEST_F(KRAllUploadsPollTest, TheServiceDescribesANewUploadAfterSomePolls)
{
    {
        std::lock_guard guard(service().state().mutex);
        // The pane's first listing counts as one of the three, so the first tick brings the second
        // listing, still without a description, and the second tick brings the third, which has
        // it.
        service().state().listingsBeforeDescribed = 3;
        service().state().generatedDescription = QStringLiteral("Two boats at dawn");
    }
    addPhotos(2);
    KRAllUploadsController& uploads = pane();
    tick(10000);
    // The notice may not have been created yet, so a null pointer counts as not shown.
    EXPECT_TRUE(uploads.descriptionNotice() == nullptr || uploads.descriptionNotice()->isHidden());
    tick(10000);
    ASSERT_NE(uploads.descriptionNotice(), nullptr);
    EXPECT_TRUE(uploads.descriptionNotice()->isVisible()) << "once per tick, for both photos";
    EXPECT_EQ(uploads.allPosts().at(0)->alt(), "Two boats at dawn");
    EXPECT_EQ(listings().size(), 3);
}

TEST_F(KRAllUploadsPollTest, ANewNewestFileRefetchesTheLibrary)
{
    addPhotos(2);
    KRAllUploadsController& uploads = pane();
    UploadsLibrary::addUpload(service(), {fileURL("new.png")});
    tick(10000);
    // The tick causes two requests: the poll of 30 finds an unknown file at the top, and the
    // listing of 200 then replaces the grid.
    ASSERT_TRUE(waitForListing(3));
    EXPECT_EQ(listings().at(1).queryValue("limit"), "30");
    EXPECT_EQ(listings().at(2).queryValue("limit"), "200");
    EXPECT_EQ(uploads.allPosts().first()->url(), fileURL("new.png"));

    // A failed listing: the next tick refetches instead of polling.
    service().script("GET", "/micropub/media", ScriptedAnswer::text("busy", "text/plain", 503));
    uploads.fetchUploads();
    ASSERT_TRUE(waitForListing(4));
    ASSERT_TRUE(uploads.needsUploadsRetry());
    tick(10000);
    ASSERT_TRUE(waitForListing(5));
    // The limit shows that the tick sent a full listing and not a poll, and its success clears the
    // retry flag.
    EXPECT_EQ(listings().last().queryValue("limit"), "200");
    EXPECT_FALSE(uploads.needsUploadsRetry());
}

TEST_F(KRAllUploadsPollTest, NoPollDuringASearchOrACollectionAndNoneAppliedAfterABlogChange)
{
    const QStringList photos = addPhotos(2);
    KRAllUploadsController& uploads = pane();
    uploads.searchField()->setText("p0.png");
    uploads.search();
    ASSERT_TRUE(waitForListing(2));
    // 30 s would be enough for three polls at the normal pace.
    tick(30000);
    EXPECT_EQ(listings().size(), 2);
    uploads.searchField()->clear();
    uploads.showCollection(QBCollection{"Trip", UploadsLibrary::addCollection(service(), "Trip", photos)});
    ASSERT_TRUE(waitForListing(3));
    tick(30000);
    EXPECT_EQ(listings().size(), 3);
    // With a collection selected, this call drops the selection and lists the whole library again.
    uploads.showOrResetCollections();
    ASSERT_TRUE(waitForListing(4));

    // A poll still out when the blog changes is not applied.
    class Updates : public QObject
    {
    } owner;
    int backgroundUpdates = 0;
    // The key is checked because a poll's updates carry it, so notifications without it are left
    // out of the count.
    NotificationCenter::defaultCenter().addObserver(&owner, UploadsNotifications::UpdateInfo, [&](const Notification& n) {
        backgroundUpdates += n.userInfo.contains("background_update");
    });
    setDescription(photos.at(0), "Late", false);
    const auto gate = std::make_shared<AnswerGate>();
    ScriptedAnswer held = ScriptedAnswer::held(gate);
    held.fromRoute = true;
    service().script("GET", "/micropub/media", held);
    // tick() cannot be used here: it waits for the poll to be answered, and the gate holds that
    // answer back.
    env().clock().advance(10000);
    ASSERT_TRUE(waitFor([&] { return listings().size() == 5; }));
    KRSettings::setString(QStringLiteral("blog-two"), SettingsKeys::CurrentDestinationUID);
    NotificationCenter::defaultCenter().post(ShellNotifications::UpdatedBlog);
    // The poll is still out on purpose, so only the fetch for the new blog is waited for. The old
    // answer is let go after that, when it no longer belongs to the current blog.
    ASSERT_TRUE(waitFor([&] { return listings().size() == 6 && !uploads.isFetchingUploads(); }));
    gate->open();
    ASSERT_TRUE(waitFor([&] { return !uploads.isCheckingForNewUploads(); }));
    EXPECT_EQ(backgroundUpdates, 0);
    NotificationCenter::defaultCenter().removeObserver(&owner);
}
