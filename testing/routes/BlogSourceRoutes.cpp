/*
 * Serves a blog's posts, pages and uploaded files from the test service's in-memory state. A
 * source request first needs a signed-in token, then either looks up one item by address or
 * filters a whole list and cuts a page from it with page(). Uploads are found by their request
 * path alone, without a token. Both handlers hold the state's mutex while they read, because they
 * walk its lists in place.
 */
#include <QMimeDatabase>

#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

// Returns the items from "offset" on, up to "limit" of them. With five items, an offset of 3 and a
// limit of 10 give the last two; an offset past the end gives an empty list.
QVariantList page(const QList<QVariantMap>& all, const RecordedRequest& request)
{
    // A missing or unreadable offset counts as 0, and a negative one is raised to 0 so that the
    // index stays valid.
    const int offset = qMax(0, request.queryValue(QStringLiteral("offset")).toInt());
    bool hasLimit = false;
    // hasLimit tells "no usable limit", which returns the rest of the list, from a limit of 0,
    // which returns nothing.
    const int limit = request.queryValue(QStringLiteral("limit")).toInt(&hasLimit);
    QVariantList items;
    for (int i = offset; i < all.size() && (!hasLimit || items.size() < limit); ++i)
        items << all.at(i);
    return items;
}

void installBlogSourceRoutes(LocalService& service)
{
    // GET /micropub?q=source&mp-channel=default|pages&post-status=&filter=&category=&limit=&offset=:
    // the blog's posts (drafts among them) or pages; "post-status" keeps the items of
    // that status, "filter" those whose name or content holds it, ignoring case, and
    // "category" (a category's id) those filed under it. With "url": the one post,
    // page or draft at that address, or 400 when there is none.
    service.route(QStringLiteral("GET"), QStringLiteral("/micropub"), QStringLiteral("q"), QStringLiteral("source"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      std::lock_guard guard(state.mutex);
                      const QString username = state.usernameForToken(tokenOf(request));
                      if (username.isEmpty())
                          return notSignedIn();
                      const QString url = request.queryValue(QStringLiteral("url"));
                      // Tests for null, not for empty: an empty but non-null address is still
                      // looked up and does not fall through to the listing.
                      if (!url.isNull()) {
                          for (const QList<QVariantMap>* list : {&state.blogPosts, &state.blogPages}) {
                              for (const QVariantMap& item : *list) {
                                  const QVariantMap properties = item.value(QStringLiteral("properties")).toMap();
                                  // Properties hold lists of values, so the address is the first
                                  // entry. value(0) gives an invalid variant for an empty list,
                                  // which reads as an empty string. Posts are searched before
                                  // pages and the first match wins.
                                  if (properties.value(QStringLiteral("url")).toList().value(0).toString() == url)
                                      return ScriptedAnswer::json(item);
                              }
                          }
                          return ScriptedAnswer::json(
                              QVariantMap{{QStringLiteral("error"), QStringLiteral("invalid_request")},
                                          {QStringLiteral("error_description"), QStringLiteral("The post could not be found.")}},
                              400);
                      }
                      // "category" names a category by its id: only its posts are listed.
                      const QString categoryID = request.queryValue(QStringLiteral("category"));
                      const QString category =
                          categoryID.isNull() ? QString() : categoryNameForUID(state, username, categoryID.toLongLong());
                      // Only "pages" selects the pages; another value or none means posts.
                      const bool pages = request.queryValue(QStringLiteral("mp-channel")) == QLatin1String("pages");
                      const QString status = request.queryValue(QStringLiteral("post-status"));
                      const QString filter = request.queryValue(QStringLiteral("filter"));
                      QList<QVariantMap> items;
                      for (const QVariantMap& item : pages ? state.blogPages : state.blogPosts) {
                          const QVariantMap properties = item.value(QStringLiteral("properties")).toMap();
                          // The first value of a property as text, or an empty string when the
                          // item lacks it, so the filters below need no check for missing
                          // properties.
                          const auto first = [&](const char* name) {
                              return properties.value(QString::fromLatin1(name)).toList().value(0).toString();
                          };
                          if (!status.isEmpty() && first("post-status") != status)
                              continue;
                          // Unlike the status and the text filter, this one applies whenever the
                          // parameter is not null, even if it is empty. The posts store category
                          // names, which is why the id was turned into a name above.
                          if (!categoryID.isNull()
                              && !properties.value(QStringLiteral("category")).toList().contains(category))
                              continue;
                          // An item is dropped only when neither its name nor its content holds
                          // the text.
                          if (!filter.isEmpty() && !first("name").contains(filter, Qt::CaseInsensitive)
                              && !first("content").contains(filter, Qt::CaseInsensitive))
                              continue;
                          items << item;
                      }
                      // Paging comes after the filters, so the offset counts matching items: with
                      // four drafts among ten posts, "post-status=draft" and an offset of 2 list
                      // the last two drafts.
                      return ScriptedAnswer::json(QVariantMap{{QStringLiteral("items"), page(items, request)}});
                  });

    // GET /uploads/...: the blog's files, on the host that serves them.
    service.route(QStringLiteral("GET"), QStringLiteral("/uploads/.+"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      std::lock_guard guard(state.mutex);
                      // The key is the whole request path, "/uploads/" included.
                      const auto file = state.blogFiles.constFind(request.path);
                      if (file == state.blogFiles.constEnd())
                          return ScriptedAnswer::text("Not found", "text/plain", 404);
                      // A video's stream address serves the uploaded MP4 (see the media routes).
                      const QString type = request.path.endsWith(QLatin1String(".m3u8"))
                                               ? QStringLiteral("video/mp4")
                                               : QMimeDatabase().mimeTypeForFile(request.path, QMimeDatabase::MatchExtension).name();
                      return ScriptedAnswer::text(*file, type.toUtf8());
                  });
}

} // namespace ServiceRoutes
