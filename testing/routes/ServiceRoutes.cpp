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
    installBooksRoutes(service);
}

} // namespace ServiceRoutes
