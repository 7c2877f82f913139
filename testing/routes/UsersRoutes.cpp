#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

void installUsersRoutes(LocalService& service)
{
    // GET /users/following/<username>: the accounts that user follows.
    service.route(QStringLiteral("GET"), QStringLiteral("/users/following/[^/]+"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      const QString username = request.path.section(QLatin1Char('/'), 3, 3);
                      std::lock_guard guard(state.mutex);
                      if (state.usernameForToken(tokenOf(request)).isEmpty())
                          return notSignedIn();
                      QVariantList users;
                      for (const QString& name : state.following.value(username))
                          users << QVariantMap{{QStringLiteral("username"), name}};
                      return ScriptedAnswer::json(users);
                  });
}

} // namespace ServiceRoutes
