#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

void installAll(LocalService& service)
{
    installAccountRoutes(service);
    installStatsRoutes(service);
    installUsersRoutes(service);
    installBookmarksRoutes(service);
    installHybridRoutes(service);
    installOverlayRoutes(service);
    installPostsCheckRoutes(service);
    installBlogSourceRoutes(service);
    // After the blog's sources: the collections channel is a more particular "source" query.
    installUploadsRoutes(service);
    installBooksRoutes(service);
    installMoviesRoutes(service);
    // After the overlay pages: its search page is more particular than their topic pages.
    installDiscoverRoutes(service);
    installRepliesRoutes(service);
    installMicropubRoutes(service);
    installMediaRoutes(service);
    installNotesRoutes(service);
    installWorkRoutes(service);
    installDraftsRoutes(service);
    installPostsRoutes(service);
    installCategoriesRoutes(service);
    installLogsRoutes(service);
    installHelpRoutes(service);
}

std::function<ScriptedAnswer(const RecordedRequest&, ServiceState&)> forAccount(AccountHandler handler)
{
    return [handler](const RecordedRequest& request, ServiceState& state) {
        std::lock_guard guard(state.mutex);
        const QString username = state.usernameForToken(tokenOf(request));
        if (username.isEmpty())
            return notSignedIn();
        return handler(request, state, username);
    };
}

} // namespace ServiceRoutes
