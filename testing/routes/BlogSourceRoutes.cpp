#include <QMimeDatabase>

#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

QVariantList page(const QList<QVariantMap>& all, const RecordedRequest& request)
{
    const int offset = qMax(0, request.queryValue(QStringLiteral("offset")).toInt());
    bool hasLimit = false;
    const int limit = request.queryValue(QStringLiteral("limit")).toInt(&hasLimit);
    QVariantList items;
    for (int i = offset; i < all.size() && (!hasLimit || items.size() < limit); ++i)
        items << all.at(i);
    return items;
}

void installBlogSourceRoutes(LocalService& service)
{
    // GET /micropub?q=source&mp-channel=default&limit=&offset=: the blog's posts and drafts.
    service.route(QStringLiteral("GET"), QStringLiteral("/micropub"), QStringLiteral("q"), QStringLiteral("source"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      std::lock_guard guard(state.mutex);
                      if (state.usernameForToken(tokenOf(request)).isEmpty())
                          return notSignedIn();
                      const bool pages = request.queryValue(QStringLiteral("mp-channel")) == QLatin1String("pages");
                      return ScriptedAnswer::json(
                          QVariantMap{{QStringLiteral("items"), page(pages ? state.blogPages : state.blogPosts, request)}});
                  });

    // GET /uploads/...: the blog's files, on the host that serves them.
    service.route(QStringLiteral("GET"), QStringLiteral("/uploads/.+"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      std::lock_guard guard(state.mutex);
                      const auto file = state.blogFiles.constFind(request.path);
                      if (file == state.blogFiles.constEnd())
                          return ScriptedAnswer::text("Not found", "text/plain", 404);
                      const QString type = QMimeDatabase().mimeTypeForFile(request.path, QMimeDatabase::MatchExtension).name();
                      return ScriptedAnswer::text(*file, type.toUtf8());
                  });
}

} // namespace ServiceRoutes
