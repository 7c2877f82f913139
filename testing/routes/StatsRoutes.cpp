/*
 * Accepts a launch report and checks it in two stages, first the token against the shared state
 * and then the form of the body. The report's content isn't stored; a valid one is answered with
 * an empty JSON object.
 */
#include <QJsonDocument>

#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

void installStatsRoutes(LocalService& service)
{
    // POST /account/stats with the launch report as JSON: needs a known token.
    service.route(QStringLiteral("POST"), QStringLiteral("/account/stats"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      const QString token = tokenOf(request);
                      {
                          // The inner block limits the lock to the token lookup. Parsing the body
                          // below needs nothing from the state.
                          std::lock_guard guard(state.mutex);
                          if (token.isEmpty() || !state.accountsByToken.contains(token))
                              return ScriptedAnswer::json(
                                  QVariantMap{{QStringLiteral("error"), QStringLiteral("Token is not valid.")}}, 403);
                      }
                      // Malformed JSON gives a null document, so it fails this test just as a
                      // valid array does. An empty object passes.
                      if (!QJsonDocument::fromJson(request.body).isObject())
                          return ScriptedAnswer::json(
                              QVariantMap{{QStringLiteral("error"), QStringLiteral("Expected a JSON object.")}}, 400);
                      return ScriptedAnswer::json(QVariantMap{});
                  });
}

} // namespace ServiceRoutes
