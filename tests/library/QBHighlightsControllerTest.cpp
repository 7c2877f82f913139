// The Highlights tab against the local service: when a list counts, its
// messages, deleting, quoting in a new post and which addresses open.

#include <QLabel>
#include <QUrlQuery>

#include "library/QBHighlightsController.h"
#include "library/QBRecordsListView.h"
#include "platform/NotificationCenter.h"
#include "shell/helpers/ShellNotifications.h"
#include "testing/routes/ServiceRoutes.h"
#include "tests/support/QuillbyTest.h"

namespace {

// Lists are read from here, and a delete adds the id as one more segment.
const QString kList = QStringLiteral("/posts/bookmarks/highlights");

// The id is a QVariant because the service may send a number or a string; both must come out as a
// string, 9 as "9".
QVariantMap highlightItem(const QVariant& id, const QString& text, const QString& url, const QString& title = {})
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("content_text"), text},
            {QStringLiteral("url"), url},
            {QStringLiteral("title"), title},
            {QStringLiteral("date_published"), QStringLiteral("2026-03-14T09:30:00+00:00")}};
}

} // namespace

// Runs the real controller inside a shown host window. Tests put highlights into the service's
// state, load them with reload(), and then read the rows, the visible message, the recorded
// loading changes and the addresses passed on for opening.
class QBHighlightsControllerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
        m_host.resize(600, 700);
        m_highlights = new QBHighlightsController(&m_host);
        m_highlights->resize(600, 700);
        // Appends the state at each change, so one complete load reads {true, false}.
        m_highlights->setLoadingDidChange([this] { m_loadingStates << m_highlights->loading(); });
        m_host.show();
        // A new post is asked for by notification, so recording the address here shows what would
        // be opened.
        NotificationCenter::defaultCenter().addObserver(&m_observer, ShellNotifications::OpenQuillbyURL,
                                                        [this](const Notification& n) {
                                                            m_opened << n.userInfo.value(ShellNotifications::KeyURL).toUrl();
                                                        });
    }
    void TearDown() override
    {
        // Goes before the base class tears down. Left to its parent m_host, it would be destroyed
        // only with the fixture's members, after that.
        delete m_highlights;
        QuillbyTest::TearDown();
    }

    // Replaces the whole list under the state's mutex; the tab sees it only at its next load.
    void setHighlights(const QList<QVariantMap>& items)
    {
        ServiceState& state = env().service().state();
        std::lock_guard guard(state.mutex);
        state.highlights[QStringLiteral("ann")] = items;
    }
    // Needs both halves of the wait: loading() may still be false from before, and the count rises
    // when the request arrives, before its answer is handled. A failed ASSERT in here leaves only
    // this helper, not the test that called it.
    void reload()
    {
        const int lists = env().service().count(QStringLiteral("GET"), kList);
        m_highlights->fetchHighlights();
        ASSERT_TRUE(waitFor([&] {
            return env().service().count(QStringLiteral("GET"), kList) > lists && !m_highlights->loading();
        }));
    }
    // A hidden label gives an empty string, so one comparison covers both text and visibility.
    QString message() const
    {
        return m_highlights->messageLabel()->isVisible() ? m_highlights->messageLabel()->text() : QString();
    }

    QWidget m_host;
    QBHighlightsController* m_highlights = nullptr;
    QObject m_observer;
    QList<bool> m_loadingStates;
    QList<QUrl> m_opened;
};

TEST_F(QBHighlightsControllerTest, OnlyAListAnsweredWith200CountsAndFailuresKeepTheRows)
{
    setHighlights({highlightItem(1, QStringLiteral("One"), QStringLiteral("https://example.org/1")),
                   highlightItem(QStringLiteral("2"), QStringLiteral("Two"), QStringLiteral("https://example.org/2"))});
    reload();
    EXPECT_EQ(m_loadingStates, (QList<bool>{true, false}));
    ASSERT_EQ(m_highlights->currentHighlights().size(), 2);
    EXPECT_EQ(m_highlights->currentHighlights().at(1).highlightID, QStringLiteral("2"));
    EXPECT_EQ(message(), QString());

    const QString failure = QStringLiteral("Could not load highlights. Please try refreshing.");
    // The first answer has a well-formed empty list and only its status is wrong: if 201 counted,
    // the two rows would drop to 0. The third parses as an object, but its items are a string.
    const ScriptedAnswer failures[] = {
        ScriptedAnswer::json(QVariantMap{{QStringLiteral("items"), QVariantList{}}}, 201),
        ScriptedAnswer::json(QVariantMap{}, 500),
        ScriptedAnswer::json(QVariantMap{{QStringLiteral("items"), QStringLiteral("none")}}),
        ScriptedAnswer::text("not json"),
    };
    for (const ScriptedAnswer& answer : failures) {
        // Overrides the state for one load; without it the two highlights would be listed again
        // and no message shown.
        env().service().script(QStringLiteral("GET"), kList, answer);
        reload();
        EXPECT_EQ(message(), failure) << answer.status;
        EXPECT_EQ(m_highlights->currentHighlights().size(), 2) << answer.status;
    }

    // The same empty list counts when it comes with 200: the rows go, and the message is a
    // different one from the failure's.
    setHighlights({});
    reload();
    EXPECT_EQ(message(), QStringLiteral("No highlights yet."));
    EXPECT_TRUE(m_highlights->currentHighlights().isEmpty());
}

TEST_F(QBHighlightsControllerTest, NewPostQuotesTheSelectedPassageElseGoesOn)
{
    setHighlights({highlightItem(7, QStringLiteral("Light is the first thing to read."),
                                 QStringLiteral("https://example.org/light"), QStringLiteral("Old photos"))});
    reload();
    // With no row selected there is nothing to quote: false tells the caller it was not handled,
    // and no address is sent.
    EXPECT_FALSE(m_highlights->newDocument());
    EXPECT_EQ(m_highlights->newDocumentTitle(), QStringLiteral("New Post"));
    EXPECT_TRUE(m_opened.isEmpty());

    m_highlights->tableView()->selectRow(0);
    EXPECT_EQ(m_highlights->newDocumentTitle(), QStringLiteral("New Post with Highlight"));
    EXPECT_TRUE(m_highlights->newDocument());
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_EQ(m_opened.first().scheme(), QStringLiteral("quillby"));
    EXPECT_EQ(m_opened.first().host(), QStringLiteral("post"));
    // Read fully decoded, since the text crosses the address percent-encoded. It holds the title
    // as a Markdown link, an empty line, then the passage as a quote.
    EXPECT_EQ(QUrlQuery(m_opened.first()).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded),
              QStringLiteral("[Old photos](https://example.org/light)\n\n> Light is the first thing to read."));
}

TEST_F(QBHighlightsControllerTest, OnlyWebAddressesOpenInTheBrowser)
{
    setHighlights({highlightItem(1, QStringLiteral("a"), QStringLiteral("file:///etc/passwd")),
                   highlightItem(2, QStringLiteral("b"), QStringLiteral("javascript:alert(1)")),
                   highlightItem(3, QStringLiteral("c"), QStringLiteral("http://example.org/c")),
                   highlightItem(4, QStringLiteral("d"), QStringLiteral("https://example.org/d"))});
    reload();
    // Opens all four rows; only rows 2 and 3, http and https, may reach the opener, and in that
    // order.
    for (int row = 0; row < 4; ++row)
        m_highlights->openRow(row);
    EXPECT_EQ(env().opener().opened(),
              (QList<QUrl>{QUrl(QStringLiteral("http://example.org/c")), QUrl(QStringLiteral("https://example.org/d"))}));
}

TEST_F(QBHighlightsControllerTest, DeletingAsksWithTheShortenedPassageThenLoadsTheListAgain)
{
    // One character over the limit: the alert shows the first 50 and "...", the smallest case that
    // is shortened.
    const QString passage = QString(51, QLatin1Char('x'));
    setHighlights({highlightItem(QStringLiteral("a b"), passage, QStringLiteral("https://example.org/x")),
                   highlightItem(9, QStringLiteral("kept"), QStringLiteral("https://example.org/k"))});
    reload();
    m_highlights->tableView()->selectRow(0);

    // Covers the next alert only. This first call must therefore send nothing, and the second call
    // further down, left to the default answer, deletes.
    env().alerts().answerNext(Alerts::kSecondButton);
    m_highlights->deleteSelected();
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Delete \"%1...\"?").arg(QString(50, QLatin1Char('x'))));
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("This highlight will be deleted."));

    // Taken before the delete, so that only a list asked for after it ends the wait.
    const int lists = env().service().count(QStringLiteral("GET"), kList);
    m_highlights->deleteSelected();
    ASSERT_TRUE(waitFor([&] {
        return env().service().count(QStringLiteral("GET"), kList) > lists && !m_highlights->loading();
    }));
    QList<RecordedRequest> deletes;
    for (const RecordedRequest& request : env().service().requests()) {
        if (request.method == QLatin1String("DELETE"))
            deletes << request;
    }
    // Two calls, one DELETE: the one answered with the second button sent none.
    ASSERT_EQ(deletes.size(), 1);
    // The id is one segment of the path, whatever it holds.
    EXPECT_EQ(deletes.first().rawPath, QByteArray("/posts/bookmarks/highlights/a%20b"));
    // The test did not touch the state after the first load, so the missing row was removed by the
    // service itself and the new list shows it.
    ASSERT_EQ(m_highlights->currentHighlights().size(), 1);
    EXPECT_EQ(m_highlights->currentHighlights().first().highlightID, QStringLiteral("9"));
}
