/*
 * Answers the bookmark requests of a scripted service from lists kept per username in
 * ServiceState. JSON handlers are wrapped in forAccount, which hands them the username, while the
 * HTML page finds its user through the session and takes the state's mutex itself. Edits and
 * deletions change the stored lists, so later requests see them. installSampleBookmarks fills
 * those lists, and the thumbnail addresses it can put in saved links are answered by
 * installThumbnailRoutes, whose images are drawn on request by picturePNG.
 */
#include <algorithm>

#include <QBuffer>
#include <QImage>

#include "testing/LocalService.h"
#include "testing/routes/HybridPages.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

namespace {

const QString kID = QStringLiteral("id");
const QString kTags = QStringLiteral("tags");
const QString kItems = QStringLiteral("items");

// The tags of a bookmark, as the service keeps them: one text separated by commas.
QStringList tagsOf(const QVariantMap& bookmark)
{
    QStringList tags;
    for (const QString& tag : bookmark.value(kTags).toString().split(QLatin1Char(','))) {
        // Splitting an empty text still gives one empty part, so this check is what makes an
        // untagged bookmark come out with no tags. It also drops blanks between commas: "home,
        // ,recipes" gives "home" and "recipes".
        if (!tag.trimmed().isEmpty())
            tags.append(tag.trimmed());
    }
    return tags;
}

// The last component of a request's path (decoded).
QString lastComponent(const RecordedRequest& request)
{
    // Section -1 is the text after the last slash, so "/posts/bookmarks/301" gives "301". A path
    // that ends in a slash would give an empty text.
    return request.path.section(QLatin1Char('/'), -1);
}

// Returns a pointer into the caller's own list, so writing through it changes the stored bookmark.
// The pointer holds only until that list is changed; callers use it at once and don't keep it. It
// is null when no bookmark has the id.
QVariantMap* bookmarkWithID(QList<QVariantMap>& bookmarks, const QString& id)
{
    for (QVariantMap& bookmark : bookmarks) {
        if (bookmark.value(kID).toString() == id)
            return &bookmark;
    }
    return nullptr;
}

// Removes the item whose "id" reads `id`; false when there is none.
bool removeItem(QList<QVariantMap>& items, const QString& id)
{
    // Ids are compared as text, so an id stored as the number 601 and one stored as the text "602"
    // are both found by the last part of a path. Should several items share the id, all of them
    // go.
    return items.removeIf([&](const QVariantMap& item) { return item.value(kID).toString() == id; }) > 0;
}

ScriptedAnswer notFound(const QString& what)
{
    return ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), what + QStringLiteral(" not found.")}}, 404);
}

// One bookmark of the page: a post whose title links to the bookmark's own page on
// the service, its address, and its tags with a link that edits them.
QString renderBookmark(const QVariantMap& bookmark, const QString& base)
{
    const QString id = bookmark.value(kID).toString().toHtmlEscaped();
    const QStringList tags = tagsOf(bookmark);
    const QString url = bookmark.value(QStringLiteral("url")).toString().toHtmlEscaped();
    // The places are: 1 the id, 2 the service's base address, 3 the title, 4 the content, 5 the
    // bookmarked address, 6 the tags. They are filled by a single arg() call, so a "%1" inside a
    // title is left as it is and not taken for a place. The content is already HTML and goes in
    // unescaped, while the plain texts are escaped. Without tags the span stays in the page,
    // empty, under its "tags_" id.
    return QStringLiteral("<div class=\"post\" id=\"post_%1\"><div class=\"post_text\">"
                          "<div class=\"post_header\"><a class=\"bookmark_title\" href=\"%2/bookmarks/%1\">%3</a></div>"
                          "<div class=\"post_content\">%4</div>"
                          "<div class=\"bookmark_url\"><a href=\"%5\">%5</a></div>"
                          "<div class=\"post_actions\"><span class=\"bookmark_tags\" id=\"tags_%1\">%6</span> "
                          "<a href=\"quillby://tag/%1\">Edit Tags</a></div></div></div>")
        .arg(id, base, bookmark.value(QStringLiteral("title")).toString().toHtmlEscaped(),
             bookmark.value(QStringLiteral("content_html")).toString(), url,
             tags.isEmpty() ? QString() : QStringLiteral("Tags: %1").arg(tags.join(QStringLiteral(", ")).toHtmlEscaped()));
}

} // namespace

// The patterns for a single bookmark take digits only, which keeps them apart from
// "/posts/bookmarks/tags", "/highlights" and "/links". Loosening them would make those paths match
// two routes.
void installBookmarksRoutes(LocalService& service)
{
    // GET /bookmarks/settings: the signed-in account's bookmark settings.
    service.route(QStringLiteral("GET"), QStringLiteral("/bookmarks/settings"),
                  forAccount([](const RecordedRequest&, ServiceState& state, const QString& username) {
                      // The setting is kept as a set of usernames: being in it means true, and an
                      // account never added reads false.
                      return ScriptedAnswer::json(QVariantMap{
                          {QStringLiteral("is_showing_summaries"), state.showingBookmarkSummaries.contains(username)}});
                  }));

    // GET /hybrid/bookmarks[?tag=...]: the page of the session's bookmarks, of one tag when asked.
    service.route(QStringLiteral("GET"), QStringLiteral("/hybrid/bookmarks"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      const QString title = QStringLiteral("Bookmarks");
                      // This handler isn't wrapped in forAccount, so it locks the state itself.
                      // The lock has to last until the answer is built, because the session
                      // iterator points into the shared sessions and is read again for the style
                      // at the end.
                      std::lock_guard guard(state.mutex);
                      const auto session = state.hybridSessions.constFind(HybridPages::sessionOf(request));
                      // An unknown session gets a readable HTML page with status 403, not a JSON
                      // error, since this route is shown as a page.
                      if (session == state.hybridSessions.constEnd())
                          return HybridPages::pageAnswer(
                              HybridPages::renderMessage(title, QStringLiteral("Please sign in again."), {}), 403);
                      // A session holds a token rather than a username, so the account is looked
                      // up through it.
                      const QString username = state.usernameForToken(session->value(QStringLiteral("token")).toString());
                      const QString tag = request.queryValue(QStringLiteral("tag"));
                      const QString base = HybridPages::baseOf(request);
                      QString body;
                      for (const QVariantMap& bookmark : state.bookmarks.value(username)) {
                          // The comparison is case-sensitive and takes whole tags: with the sample
                          // data, "home" shows bookmark 301 but not 303, which is tagged "Home".
                          if (tag.isEmpty() || tagsOf(bookmark).contains(tag))
                              body += renderBookmark(bookmark, base);
                      }
                      // An empty body means that the account has no bookmarks or that none carries
                      // the tag; the message tells the two apart by whether a tag was asked for.
                      if (body.isEmpty())
                          body = QStringLiteral("<p class=\"message\">%1</p>")
                                     .arg(tag.isEmpty() ? QStringLiteral("No bookmarks yet.")
                                                        : QStringLiteral("No bookmarks tagged %1.").arg(tag.toHtmlEscaped()));
                      return HybridPages::pageAnswer(HybridPages::renderBody(title, body, HybridPages::styleOf(*session)));
                  });

    // GET /posts/bookmarks/tags: every tag, sorted; with recent=1 the latest used first, "count" of them.
    service.route(QStringLiteral("GET"), QStringLiteral("/posts/bookmarks/tags"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString& username) {
                      QStringList tags;
                      for (const QVariantMap& bookmark : state.bookmarks.value(username)) {
                          for (const QString& tag : tagsOf(bookmark)) {
                              // Tags are collected in the order they are first met, and those that
                              // differ in case count as different. The sample data gives home,
                              // recipes, photos, Home, books.
                              if (!tags.contains(tag))
                                  tags.append(tag);
                          }
                      }
                      if (request.queryValue(QStringLiteral("recent")) == QLatin1String("1")) {
                          // The recent list keeps the order found above and is not sorted. With
                          // count=3 the sample data gives home, recipes, photos. A missing or
                          // unreadable count becomes 0, and then the whole list is sent.
                          const int count = request.queryValue(QStringLiteral("count")).toInt();
                          if (count > 0)
                              tags = tags.mid(0, count);
                      } else {
                          // Case is ignored first and decides only between tags that are otherwise
                          // equal. That second step fixes their order, which std::sort alone would
                          // not. The sample data gives books, Home, home, photos, recipes.
                          std::sort(tags.begin(), tags.end(), [](const QString& a, const QString& b) {
                              const int order = a.compare(b, Qt::CaseInsensitive);
                              return order != 0 ? order < 0 : a < b;
                          });
                      }
                      return ScriptedAnswer::json(QVariant(tags));
                  }));

    // GET /posts/bookmarks/<id>: one bookmark, as a feed of one item.
    service.route(QStringLiteral("GET"), QStringLiteral("/posts/bookmarks/[0-9]+"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString& username) {
                      // The [] is needed because bookmarkWithID takes a list it may change; for an
                      // account without bookmarks it adds an empty list, and the answer is then a
                      // 404.
                      const QVariantMap* bookmark = bookmarkWithID(state.bookmarks[username], lastComponent(request));
                      if (!bookmark)
                          return notFound(QStringLiteral("Bookmark"));
                      return ScriptedAnswer::json(QVariantMap{{kItems, QVariantList{*bookmark}}});
                  }));

    // POST /posts/bookmarks/<id> with "tags": replaces the bookmark's tags.
    service.route(QStringLiteral("POST"), QStringLiteral("/posts/bookmarks/[0-9]+"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString& username) {
                      QVariantMap* bookmark = bookmarkWithID(state.bookmarks[username], lastComponent(request));
                      if (!bookmark)
                          return notFound(QStringLiteral("Bookmark"));
                      // The whole tag text is replaced, not added to, and it is stored just as
                      // sent. Spaces and empty parts are dropped later, when tagsOf reads it.
                      bookmark->insert(kTags, request.formValue(kTags));
                      return ScriptedAnswer::json(QVariantMap{{kID, bookmark->value(kID)}, {kTags, bookmark->value(kTags)}});
                  }));

    // GET /posts/bookmarks/highlights and DELETE /posts/bookmarks/highlights/<id>.
    service.route(QStringLiteral("GET"), QStringLiteral("/posts/bookmarks/highlights"),
                  forAccount([](const RecordedRequest&, ServiceState& state, const QString& username) {
                      QVariantList items;
                      for (const QVariantMap& highlight : state.highlights.value(username))
                          items.append(highlight);
                      return ScriptedAnswer::json(QVariantMap{{kItems, items}});
                  }));
    service.route(QStringLiteral("DELETE"), QStringLiteral("/posts/bookmarks/highlights/[^/]+"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString& username) {
                      // The item really leaves the stored list, so deleting the same highlight
                      // twice gives 404 the second time.
                      if (!removeItem(state.highlights[username], lastComponent(request)))
                          return notFound(QStringLiteral("Highlight"));
                      return ScriptedAnswer::json(QVariantMap{});
                  }));

    // GET /posts/bookmarks/links and DELETE /bookmarks/links/<id> (answered with no content).
    service.route(QStringLiteral("GET"), QStringLiteral("/posts/bookmarks/links"),
                  forAccount([](const RecordedRequest&, ServiceState& state, const QString& username) {
                      QVariantList items;
                      for (const QVariantMap& link : state.savedLinks.value(username))
                          items.append(link);
                      return ScriptedAnswer::json(QVariantMap{{kItems, items}});
                  }));
    service.route(QStringLiteral("DELETE"), QStringLiteral("/bookmarks/links/[^/]+"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString& username) {
                      if (!removeItem(state.savedLinks[username], lastComponent(request)))
                          return notFound(QStringLiteral("Link"));
                      return ScriptedAnswer::text(QByteArray(), QByteArray(), 204);
                  }));
}

// Draws a plain picture whose hue comes from the name, so the same name gives the same colour
// within a run and different names can usually be told apart. The hash is reduced to a hue from 0
// to 359: a hash of 725 gives 725 % 360 = 5. Saturation and brightness are fixed.
QByteArray picturePNG(const QString& name, int width, int height)
{
    const uint hash = qHash(name);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(int(hash % 360), 160, 220));
    QByteArray png;
    // The buffer writes straight into png, so the array holds the encoded image once save has
    // returned.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

void installThumbnailRoutes(LocalService& host)
{
    // The name may hold letters, digits, "_" and "-" but no further dots or slashes, so a sample
    // picture added elsewhere must keep to these. The ".png" is part of the name that picks the
    // colour.
    host.route(QStringLiteral("GET"), QStringLiteral("/thumbnails/[A-Za-z0-9_-]+\\.png"),
               [](const RecordedRequest& request, ServiceState&) {
                   return ScriptedAnswer::text(picturePNG(lastComponent(request)), "image/png");
               });
}

// Replaces the account's bookmarks, highlights and saved links with the samples; what was there
// before is lost. thumbnailBase should be the address of a host that has the thumbnail routes,
// without a slash at its end, or empty for links without pictures.
void installSampleBookmarks(ServiceState& state, const QString& username, const QString& thumbnailBase)
{
    const auto bookmark = [](qint64 id, const char* title, const char* url, const char* content, const char* tags) {
        return QVariantMap{{kID, id},
                           {QStringLiteral("title"), QString::fromUtf8(title)},
                           {QStringLiteral("url"), QString::fromUtf8(url)},
                           {QStringLiteral("content_html"), QString::fromUtf8(content)},
                           {kTags, QString::fromUtf8(tags)}};
    };
    const auto highlight = [](qint64 id, const char* text, const char* title, const char* url, const char* date) {
        return QVariantMap{{kID, id},
                           {QStringLiteral("content_text"), QString::fromUtf8(text)},
                           {QStringLiteral("title"), QString::fromUtf8(title)},
                           {QStringLiteral("url"), QString::fromUtf8(url)},
                           {QStringLiteral("date_published"), QString::fromUtf8(date)}};
    };
    // The id is a QVariant so that the samples can mix numbers with a text id, as link 602 does.
    const auto link = [&](const QVariant& id, const char* title, const char* url, const char* thumbnail) {
        QVariantMap item{{kID, id}, {QStringLiteral("title"), QString::fromUtf8(title)},
                         {QStringLiteral("url"), QString::fromUtf8(url)}};
        // "_quillby" is left out altogether, not sent empty, when there is no base or no picture
        // name. Link 603 therefore lacks it even when a base is given.
        if (!thumbnailBase.isEmpty() && thumbnail)
            item.insert(QStringLiteral("_quillby"),
                        QVariantMap{{QStringLiteral("thumbnail_url"),
                                     thumbnailBase + QStringLiteral("/thumbnails/") + QString::fromUtf8(thumbnail)}});
        return item;
    };
    std::lock_guard guard(state.mutex);
    // "home" and "Home" differ only in case, and the last bookmark has no tags; the tag order, the
    // tag filter and the empty tag line depend on these cases.
    state.bookmarks[username] = {
        bookmark(301, "Bread at home", "https://example.org/bread",
                 "<p>A slow, cold rise makes the crumb open and the crust crisp.</p>", "home,recipes"),
        bookmark(302, "Light in old photos", "https://example.org/photos/light",
                 "<p>How film photographers read the light before they shoot.</p>", "photos"),
        bookmark(303, "Reading in the garden", "https://example.org/garden",
                 "<p>Ten books for long afternoons outside.</p>", "Home,books"),
        bookmark(304, "Untagged notes", "https://example.org/notes", "<p>Nothing to file this under yet.</p>", ""),
    };
    state.highlights[username] = {
        highlight(501, "The best time to plant a tree was twenty years ago; the second best time is now.",
                  "On Gardens", "https://example.org/garden", "2026-03-14T09:30:00+00:00"),
        highlight(502, "Light is the first thing to read in any picture.", "Light in old photos",
                  "https://example.org/photos/light", "2026-03-12T18:05:00+00:00"),
    };
    // Link 602 has an empty title as well as a text id, so a reader of this list meets both cases.
    state.savedLinks[username] = {
        link(601, "The long-form essay on slow bread", "https://example.org/bread/essay", "bread.png"),
        link(QStringLiteral("602"), "", "https://example.net/", "site.png"),
        link(603, "A link without a picture", "https://example.com/reading?list=1", nullptr),
    };
}

} // namespace ServiceRoutes
