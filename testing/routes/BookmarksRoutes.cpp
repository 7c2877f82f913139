#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

void installBookmarksRoutes(LocalService& service)
{
    // GET /bookmarks/settings: the signed-in account's bookmark settings.
    service.route(
        QStringLiteral("GET"), QStringLiteral("/bookmarks/settings"),
        [](const RecordedRequest& request, ServiceState& state) {
            std::lock_guard guard(state.mutex);
            const QString username = state.usernameForToken(tokenOf(request));
            if (username.isEmpty())
                return notSignedIn();
            return ScriptedAnswer::json(QVariantMap{
                {QStringLiteral("is_showing_summaries"), state.showingBookmarkSummaries.contains(username)}});
        });
}

} // namespace ServiceRoutes
