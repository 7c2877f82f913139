// The Posts section with a full listing: 215 posts of about 2 KB of HTML and two
// photos each must be turned into rows (records built, summaries and photo
// strips worked out, laid out and painted) in under 100 ms in all, and a
// keystroke of a short search must filter and show them again in under 5 ms.

#include <benchmark/benchmark.h>

#include <QJsonDocument>

#include "manage/KRAllPostsController.h"
#include "platform/HttpClient.h"
#include "platform/HttpResponse.h"
#include "testing/BlogFixtures.h"
#include "testing/TestEnvironment.h"
#include "timeline/KRPostCell.h"
#include "timeline/KRPostListModel.h"
#include "timeline/KRPostTableView.h"

namespace {

constexpr int kListingSize = 215;

// About 2 KB of a post's HTML: paragraphs, a link, emphasis and two photos.
QString postText(int i)
{
    QString text = QStringLiteral("<p>Morning %1 at the harbour, with <a href=\"https://example.org/%1\">a link</a> "
                                  "and <em>some</em> <strong>emphasis</strong>.</p>")
                       .arg(i);
    while (text.size() < 1800)
        text += QStringLiteral("<p>The boats went out before the light, and the gulls followed them along the pier "
                               "while the bakery opened its shutters one by one.</p>");
    text += QStringLiteral("<img src=\"https://blog.example/uploads/2024/a-%1.jpg\" width=\"600\" height=\"400\">"
                           "<img src=\"https://blog.example/uploads/2024/b-%1.jpg\" width=\"600\" height=\"400\">")
                .arg(i);
    return text;
}

QByteArray listingAnswer()
{
    QVariantList items;
    const QDateTime start(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
    for (int i = 0; i < kListingSize; ++i)
        items << BlogFixtures::postItem({QString::number(1000 + i), i % 3 ? QStringLiteral("Harbour day %1").arg(i) : QString(),
                                         postText(i), start.addSecs(-3600 * i),
                                         QStringLiteral("https://blog.example/2024/%1.html").arg(i)});
    return QJsonDocument::fromVariant(QVariantMap{{"items", items}}).toJson(QJsonDocument::Compact);
}

QList<KRPostRef> parsedListing(const QByteArray& body)
{
    HttpResponse response;
    response.hasResponse = true;
    response.statusCode = 200;
    response.mimeType = QStringLiteral("application/json");
    response.data = body;
    response.parsed = HttpClient::parseBody(body, response.mimeType);
    return *KRAllPostsController::postsFromResponse(response, QStringLiteral("default"));
}

// The table of the Posts section: rows painted by the post cell. Its thumbnails are
// never asked for: the photo addresses are on a host nobody answers for.
struct PostTable
{
    KRPostTableView view;
    KRPostListModel model;
    KRPostCell cell;

    PostTable()
    {
        view.setModel(&model);
        view.setItemDelegate(&cell);
        view.resize(760, 900);
        view.show();
    }
};

} // namespace

static void BM_PostsListingOf215ToPaintedRows(benchmark::State& state)
{
    TestEnvironment env;
    const QByteArray body = listingAnswer();
    PostTable table;
    for (auto _ : state) {
        // Fresh records each time, as each listing brings: nothing is known of them yet.
        const QList<KRPostRef> posts = parsedListing(body);
        table.model.setPosts(posts);
        table.view.doItemsLayout();
        table.view.viewport()->repaint();
        state.PauseTiming();
        table.model.setPosts({});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PostsListingOf215ToPaintedRows)->Unit(benchmark::kMillisecond);

static void BM_PostsShortSearchKeystroke(benchmark::State& state)
{
    TestEnvironment env;
    PostTable table;
    const QList<KRPostRef> posts = parsedListing(listingAnswer());
    table.model.setPosts(posts);
    table.view.doItemsLayout();
    table.view.viewport()->repaint();
    const QStringList keystrokes{QStringLiteral("h"), QStringLiteral("ha"), QStringLiteral("har"),
                                 QStringLiteral("ha"), QStringLiteral("d"), QStringLiteral("da"), QStringLiteral("day")};
    int next = 0;
    for (auto _ : state) {
        const QString search = keystrokes.at(next++ % keystrokes.size());
        table.cell.setSearch(search);
        table.model.setPosts(KRAllPostsController::postsMatchingSearch(posts, search));
        table.view.doItemsLayout();
        table.view.viewport()->repaint();
    }
}
BENCHMARK(BM_PostsShortSearchKeystroke)->Unit(benchmark::kMillisecond);
