/*
 * Lists the signed-in account's replies by walking the stored list in order, so the newest-first
 * order of the answer is that of the storage. The account filter, the text search and the limit
 * are applied in a single pass under the state's mutex, and the stored replies are left unchanged.
 */
#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

void installRepliesRoutes(LocalService& service)
{
    // GET /posts/replies?count=&q=: the account's replies, newest first, as a JSON Feed;
    // "q" keeps those whose text holds it.
    service.route(QStringLiteral("GET"), QStringLiteral("/posts/replies"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      // The query is read before locking, as it touches only the request.
                      const QString search = request.queryValue(QStringLiteral("q"));
                      bool hasCount = false;
                      // A missing or non-numeric "count" leaves `hasCount` false, which means no
                      // limit. This keeps it apart from a real 0, which yields an empty list.
                      const int count = request.queryValue(QStringLiteral("count")).toInt(&hasCount);
                      std::lock_guard guard(state.mutex);
                      const QString account = state.usernameForToken(tokenOf(request));
                      if (account.isEmpty())
                          return notSignedIn();
                      QVariantList items;
                      for (const QVariantMap& reply : std::as_const(state.replies)) {
                          // Compares against the replies already kept, not those looked at, so
                          // replies of other accounts or without the searched text don't use up
                          // the limit.
                          if (hasCount && items.size() >= count)
                              break;
                          if (reply.value(QStringLiteral("username")).toString() != account)
                              continue;
                          const QString text = reply.value(QStringLiteral("content_text")).toString();
                          // The search ignores case and looks at the plain text only; an empty "q"
                          // keeps everything.
                          if (!search.isEmpty() && !text.contains(search, Qt::CaseInsensitive))
                              continue;
                          // Works on a copy, because "username" is needed in the state to tell
                          // whose reply it is but isn't part of the item sent.
                          QVariantMap item = reply;
                          item.remove(QStringLiteral("username"));
                          items << item;
                      }
                      return ScriptedAnswer::json(QVariantMap{
                          {QStringLiteral("version"), QStringLiteral("https://jsonfeed.org/version/1")},
                          {QStringLiteral("title"), QStringLiteral("Replies")},
                          {QStringLiteral("items"), items}});
                  });
}

} // namespace ServiceRoutes
