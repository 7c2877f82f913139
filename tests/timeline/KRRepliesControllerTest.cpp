/*
 * Tests the replies pane against the local service: listing, searching, the commands for a row,
 * and deleting. SetUp fills the service's state, and loaded makes a pane and waits for its first
 * list, so later counts of requests already include that one. The pane hides its table while a
 * list is loading, which is why the tests take a table that is no longer hidden as the sign that a
 * list has arrived. Scripted answers replace the service's own where a test needs a failure or a
 * certain timing.
 */
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/seams/KRCommands.h"
#include "tests/timeline/SignedInTest.h"
#include "timeline/KRPostListModel.h"
#include "timeline/KRPostTableView.h"
#include "timeline/KRRepliesController.h"
#include "timeline/QBProgressSpinner.h"
#include "timeline/TimelineNotifications.h"

using namespace TimelineNotifications;

class KRRepliesControllerTest : public SignedInTest
{
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        // The service reads this state while it answers requests, so it is changed under the
        // state's mutex.
        std::lock_guard guard(service().state().mutex);
        // The replies stand newest first, and the tests expect the pane to keep this order: row 0
        // is "3" and row 2 is "1".
        service().state().replies = {reply("3", "@bob The sunset from the pier"), reply("2", "@carol Count me in"),
                                     reply("1", "@bob Thanks for the sun hat")};
        // Someone else's reply is not the account's to list.
        QVariantMap other = reply("9", "@bob Sunny here too");
        // The text contains "Sun", so this reply would show up in the search for "sun" as well as
        // in the full list if it were taken for the account's own.
        other.insert(QStringLiteral("username"), QStringLiteral("zed"));
        service().state().replies.append(other);
    }

    // The id is also the last digit of the day, so it must be a single digit: "3" gives
    // 2026-01-13.
    QVariantMap reply(const char* id, const char* text)
    {
        return {{QStringLiteral("id"), QString::fromLatin1(id)},
                {QStringLiteral("username"), m_user},
                {QStringLiteral("content_text"), QString::fromUtf8(text)},
                {QStringLiteral("url"), QStringLiteral("https://ann.example/r/") + QString::fromLatin1(id)},
                {QStringLiteral("date_published"), QStringLiteral("2026-01-1%1T10:00:00+00:00").arg(id)}};
    }
    // The replies pane with its first list shown.
    std::unique_ptr<KRRepliesController> loaded()
    {
        auto pane = std::make_unique<KRRepliesController>();
        // An EXPECT is used because an ASSERT cannot stand in a function that returns a value.
        // isHidden is asked and not isVisible, since the pane itself is not shown and a child of
        // an unshown widget does not count as visible.
        EXPECT_TRUE(waitFor([&] { return !pane->tableView()->isHidden(); }));
        return pane;
    }
    static QStringList ids(const QList<KRPostRef>& posts)
    {
        QStringList found;
        for (const KRPostRef& post : posts)
            found << post->postID.toString();
        return found;
    }
    // Gives the raw query of each list request in order of arrival. The tests use it to see what
    // was asked and, by its size, whether a list was asked for again.
    QList<QByteArray> listQueries()
    {
        QList<QByteArray> queries;
        for (const RecordedRequest& request : service().requests(QStringLiteral("GET"), QStringLiteral("/posts/replies")))
            queries << request.rawQuery;
        return queries;
    }
    // The commands act on the table's current row, so making a row current stands in for a click.
    void select(KRRepliesController& pane, int row)
    {
        pane.tableView()->setCurrentIndex(pane.tableView()->model()->index(row, 0));
    }
};

TEST_F(KRRepliesControllerTest, ListsTheAccountsRepliesAndSearchesFromThreeCharacters)
{
    QList<Notification> stops;
    QObject observer;
    // The observer has to be there before the pane is made, or the end of the first load could be
    // missed.
    NotificationCenter::defaultCenter().addObserver(&observer, TimelineDidStopLoading,
                                                    [&](const Notification& n) { stops << n; });
    const auto pane = loaded();
    EXPECT_EQ(ids(pane->currentReplies()), (QStringList{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")}));
    EXPECT_EQ(ids(pane->allReplies()), ids(pane->currentReplies()));
    const KRPost& first = *pane->currentReplies().first();
    EXPECT_TRUE(first.isReply);
    EXPECT_FALSE(first.isDraft);
    EXPECT_EQ(first.url, QStringLiteral("https://ann.example/r/3"));
    EXPECT_EQ(first.postedAt, QDateTime(QDate(2026, 1, 13), QTime(10, 0), Qt::UTC));
    // One load ends with one notification, sent by the pane itself.
    ASSERT_EQ(stops.size(), 1);
    EXPECT_EQ(stops.first().sender, pane.get());

    // Two characters search nothing; three ask the service.
    pane->searchField()->setText(QStringLiteral("su"));
    EXPECT_EQ(listQueries(), (QList<QByteArray>{"count=50"}));
    pane->searchField()->setText(QStringLiteral("sun"));
    // The spinner must already turn when setText returns, before any event is handled.
    EXPECT_TRUE(pane->progressSpinner()->isAnimating());
    // Starting the search hid the table again, so this waits for the new list and not for the old
    // one.
    ASSERT_TRUE(waitFor([&] { return !pane->tableView()->isHidden(); }));
    EXPECT_EQ(listQueries(), (QList<QByteArray>{"count=50", "count=50&q=sun"}));
    EXPECT_EQ(ids(pane->currentReplies()), (QStringList{QStringLiteral("3"), QStringLiteral("1")}));
    // The search changes only the shown list. The whole list is kept beside it, which is what lets
    // a cleared field show all three replies again without a third request.
    EXPECT_EQ(ids(pane->allReplies()), (QStringList{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")}));
    EXPECT_FALSE(pane->progressSpinner()->isAnimating());

    // Clearing the field shows the whole list at once.
    pane->searchField()->clear();
    EXPECT_EQ(ids(pane->currentReplies()), ids(pane->allReplies()));
    EXPECT_EQ(pane->tableView()->model()->rowCount(), 3);
    EXPECT_EQ(listQueries().size(), 2);

    // An edited reply brings the list again.
    NotificationCenter::defaultCenter().post(ReplyDidUpdate, nullptr);
    EXPECT_TRUE(waitFor([&] { return listQueries().size() == 3 && !pane->tableView()->isHidden(); }));
}

TEST_F(KRRepliesControllerTest, OnlyTheNewestSearchIsShown)
{
    const auto pane = loaded();
    QList<QStringList> shown;
    // Each reset of the model is recorded, so an old result shown for a moment would be noticed
    // even if the newer one replaced it.
    QObject::connect(pane->tableView()->model(), &QAbstractItemModel::modelReset, [&] {
        shown << ids(static_cast<KRPostListModel*>(pane->tableView()->model())->posts());
    });
    const auto answer = [](const char* id, int delayMs) {
        ScriptedAnswer a = ScriptedAnswer::json(QVariantMap{
            {QStringLiteral("items"), QVariantList{QVariantMap{{QStringLiteral("id"), QString::fromLatin1(id)},
                                                               {QStringLiteral("content_text"), QStringLiteral("x")}}}}});
        a.delayMs = delayMs;
        return a;
    };
    // The older search answers first, while the newer one is on its way.
    service().script(QStringLiteral("GET"), QStringLiteral("/posts/replies"), answer("old", 150));
    service().script(QStringLiteral("GET"), QStringLiteral("/posts/replies"), answer("new", 600));
    pane->searchField()->setText(QStringLiteral("sun"));
    // The first search has to reach the service before the second begins, so that it takes the
    // answer "old". The two requests are the pane's first list and this search.
    ASSERT_TRUE(waitFor([&] { return listQueries().size() == 2; }));
    pane->searchField()->setText(QStringLiteral("sunset"));
    // The table stays hidden through the older answer. If that one were shown, the wait would end
    // there and the next check would find "old".
    ASSERT_TRUE(waitFor([&] { return !pane->tableView()->isHidden(); }));
    EXPECT_EQ(ids(pane->currentReplies()), (QStringList{QStringLiteral("new")}));
    for (const QStringList& list : std::as_const(shown))
        EXPECT_FALSE(list.contains(QStringLiteral("old")));
}

TEST_F(KRRepliesControllerTest, AListThatIsNoJSONStopsTheSpinnersAndSaysWhy)
{
    const auto pane = loaded();
    int stops = 0;
    // Added after the first list has arrived, so the count begins at zero for the searches below.
    NotificationCenter::defaultCenter().addObserver(pane.get(), TimelineDidStopLoading, [&](const Notification&) { ++stops; });
    struct Case
    {
        ScriptedAnswer answer;
        QString message;
    };
    // The first answer has a good status but a body that is no JSON, which gives the general
    // sentence. The second is told by its status, whatever the body.
    const Case cases[] = {
        {ScriptedAnswer::text("<html>Bad gateway</html>", "text/html"), QStringLiteral("The request could not be completed. Please try again.")},
        {ScriptedAnswer::text("", "text/plain", 502), QStringLiteral("The server returned HTTP 502 (bad gateway).")},
    };
    for (const Case& c : cases) {
        service().script(QStringLiteral("GET"), QStringLiteral("/posts/replies"), c.answer);
        const int before = stops;
        // The number makes each text differ from the last, "sunset 0" and then "sunset 1". A line
        // edit given the text it already holds reports no change, and no search would start.
        pane->searchField()->setText(QStringLiteral("sunset ") + QString::number(before));
        ASSERT_TRUE(waitFor([&] { return stops == before + 1; }));
        EXPECT_FALSE(pane->progressSpinner()->isAnimating());
        EXPECT_TRUE(pane->tableView()->isHidden());
        EXPECT_FALSE(pane->messageField()->isHidden());
        EXPECT_EQ(pane->messageField()->text(), c.message);
    }
}

TEST_F(KRRepliesControllerTest, RowsOpenCopyAndShowTheirConversation)
{
    const auto pane = loaded();
    KRMenuItemState copy;
    copy.action = KRCommands::copyLinkOrHTML;
    // With no row selected the item is disabled but still gets its title.
    pane->validateMenuItem(copy);
    EXPECT_FALSE(copy.enabled);
    EXPECT_EQ(copy.title, QStringLiteral("Copy Link"));
    // Nothing selected: nothing happens.
    QList<Notification> seen;
    // Both kinds of notification go into one list, so the order in which they were posted can be
    // checked too.
    for (const QString& name : {ShowConversation, ShellNotifications::OpenPosting})
        NotificationCenter::defaultCenter().addObserver(pane.get(), name, [&](const Notification& n) { seen << n; });
    pane->showConversation();
    pane->openInBrowser();
    pane->deleteSelectedReply();
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_TRUE(env().opener().opened().isEmpty());
    EXPECT_TRUE(env().alerts().shown().isEmpty());

    select(*pane, 1);
    // Set to false again, so that it must be validateMenuItem that turns it on.
    copy.enabled = false;
    pane->validateMenuItem(copy);
    EXPECT_TRUE(copy.enabled);
    pane->copyLinkOrHTML(nullptr);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://ann.example/r/2"));
    pane->openInBrowser();
    EXPECT_EQ(env().opener().opened(), (QList<QUrl>{QUrl(QStringLiteral("https://ann.example/r/2"))}));
    pane->showConversation();
    // Row 1 is still selected; openRow has to use the row it is given and not the selection.
    pane->openRow(0);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen.at(0).name, ShowConversation);
    EXPECT_EQ(seen.at(0).userInfo.value(KeyPostID).toString(), QStringLiteral("2"));
    EXPECT_EQ(seen.at(1).name, ShellNotifications::OpenPosting);
    const auto opened = seen.at(1).userInfo.value(ShellNotifications::KeyPost).value<KRPostRef>();
    ASSERT_TRUE(opened);
    // The notification carries the very object from the list, not a copy.
    EXPECT_EQ(opened.get(), pane->currentReplies().at(0).get());
}

TEST_F(KRRepliesControllerTest, OpenInBrowserOpensOnlyWebAddresses)
{
    // A reply's address is the service's text: only a web page goes to the browser.
    const struct
    {
        const char* url;
        bool opened;
    } cases[] = {
        {"https://ann.example/r/3", true},    {"http://ann.example/r/3", true},
        {"file:///etc/passwd", false},        {"javascript:alert(1)", false},
        {"quillby://post?text=hello", false}, {"smb://files.example/share", false},
        {"https:///no-host", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        {
            // The lock is confined to this block. If it were still held while loaded waits, the
            // service could not read its state to answer, and the wait would fail.
            std::lock_guard guard(service().state().mutex);
            service().state().replies.first().insert(QStringLiteral("url"), QString::fromLatin1(c.url));
        }
        env().opener().clear();
        // A new pane is made for each case, so that it loads the address just put into the state.
        const auto pane = loaded();
        select(*pane, 0);
        // The item is found by how its text begins, since the rest of the label is not fixed here.
        QAction* open = nullptr;
        for (QAction* item : pane->rowMenu()->actions())
            open = item->text().startsWith(QLatin1String("Open in")) ? item : open;
        ASSERT_NE(open, nullptr);
        open->trigger();
        EXPECT_EQ(env().opener().opened().size(), c.opened ? 1 : 0);
    }
}

TEST_F(KRRepliesControllerTest, DeletingAsksThenDeletesThroughMicropubOrSaysWhyNot)
{
    struct Name
    {
        const char* text;
        const char* name;
    };
    // The summary ends in a space: a text of 19 characters is named whole.
    const Name names[] = {{"1234567890123456789", "1234567890123456789 "},
                          {"12345678901234567890", "12345678901234567890..."},
                          {"**Bold** words here and more", "Bold words here and ..."}};
    // The limit is 20 characters, counted with the space at the end: 19 digits and the space fit,
    // while 20 digits and the space make 21 and are cut to 20 plus dots. Markup is removed before
    // counting, so the asterisks of "**Bold**" take no room.
    for (const Name& n : names) {
        KRPost post;
        post.text = QString::fromUtf8(n.text);
        EXPECT_EQ(KRRepliesController::deleteName(post), QString::fromUtf8(n.name)) << n.text;
    }

    const auto pane = loaded();
    select(*pane, 0);
    // The answer is queued before the call, because the question is asked inside
    // deleteSelectedReply. The second button is Cancel, so no request may be sent.
    env().alerts().answerNext(Alerts::kSecondButton);
    pane->deleteSelectedReply();
    ASSERT_EQ(env().alerts().shown().size(), 1);
    // "@bob The sunset from" is exactly 20 characters long, so the name is cut right after the
    // word.
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Delete \"@bob The sunset from...\"?"));
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("This post will be removed from your blog and the Quillby timeline."));
    EXPECT_EQ(env().alerts().last().buttons, (QStringList{QStringLiteral("Delete"), QStringLiteral("Cancel")}));
    EXPECT_EQ(service().count(QStringLiteral("POST"), QStringLiteral("/micropub")), 0);

    // Each failure says so and keeps the reply.
    struct Failure
    {
        ScriptedAnswer answer;
        QString message;
    };
    // The first answer has status 200 and still counts as a failure, because its body holds an
    // error; the description from the body is then shown.
    const Failure failures[] = {
        {ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("forbidden")},
                                          {QStringLiteral("error_description"), QStringLiteral("Not your post.")}},
                              200),
         QStringLiteral("Not your post.")},
        {ScriptedAnswer::text("", "text/plain", 500), QStringLiteral("The server returned HTTP 500 (internal server error).")},
        {ScriptedAnswer::dropped(), QString()},
    };
    for (const Failure& f : failures) {
        service().script(QStringLiteral("POST"), QStringLiteral("/micropub"), f.answer);
        const int before = int(env().alerts().shown().size());
        env().alerts().answerNext(Alerts::kFirstButton);
        pane->deleteSelectedReply();
        // Each round shows two alerts, the question and then the error, hence two more than
        // before.
        ASSERT_TRUE(waitFor([&] { return env().alerts().shown().size() == before + 2; }));
        EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Deleting Post"));
        // No wording is given for the dropped connection, so there the title alone is checked.
        if (!f.message.isEmpty()) {
            EXPECT_EQ(env().alerts().last().message, f.message);
        }
        EXPECT_FALSE(pane->progressSpinner()->isAnimating());
        EXPECT_EQ(pane->currentReplies().size(), 3);
    }
    // A failed deletion does not ask for the list again; the one request is the pane's first.
    EXPECT_EQ(listQueries().size(), 1);

    // Without a chosen blog the destination goes empty; the list comes again without the reply.
    env().alerts().answerNext(Alerts::kFirstButton);
    // Row 0 is still selected after the failures. The scripted answers are used up, so the service
    // now handles the deletion itself and drops the reply from its state.
    pane->deleteSelectedReply();
    ASSERT_TRUE(waitFor([&] { return listQueries().size() == 2 && !pane->tableView()->isHidden(); }));
    const RecordedRequest sent = service().requests(QStringLiteral("POST"), QStringLiteral("/micropub")).last();
    EXPECT_EQ(sent.formValue(QStringLiteral("action")), QStringLiteral("delete"));
    EXPECT_EQ(sent.formValue(QStringLiteral("url")), QStringLiteral("https://ann.example/r/3"));
    // The raw text with the "&" right after the equals sign shows that the field is sent, and sent
    // without a value, not left out.
    EXPECT_TRUE(sent.body.contains("mp-destination=&")) << sent.body.constData();
    EXPECT_EQ(ids(pane->currentReplies()), (QStringList{QStringLiteral("2"), QStringLiteral("1")}));
}
