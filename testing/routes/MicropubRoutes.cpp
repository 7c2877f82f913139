#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

namespace {

ScriptedAnswer invalidRequest(const QString& description)
{
    return ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("invalid_request")},
                                            {QStringLiteral("error_description"), description}},
                                400);
}

// The first "url" property of a Micropub source item.
QString urlOf(const QVariantMap& item)
{
    return item.value(QStringLiteral("properties")).toMap().value(QStringLiteral("url")).toList().value(0).toString();
}

} // namespace

void installMicropubRoutes(LocalService& service)
{
    // POST /micropub, form-encoded: "action" "delete" removes the account's reply or
    // blog post at "url". The other actions are not served here yet.
    service.route(QStringLiteral("POST"), QStringLiteral("/micropub"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      const QString action = request.formValue(QStringLiteral("action"));
                      const QString url = request.formValue(QStringLiteral("url"));
                      std::lock_guard guard(state.mutex);
                      const QString account = state.usernameForToken(tokenOf(request));
                      if (account.isEmpty())
                          return notSignedIn();
                      if (action != QLatin1String("delete"))
                          return invalidRequest(QStringLiteral("This action is not supported."));
                      const auto removed = state.replies.removeIf([&](const QVariantMap& reply) {
                          return reply.value(QStringLiteral("username")).toString() == account
                                 && reply.value(QStringLiteral("url")).toString() == url;
                      }) + state.blogPosts.removeIf([&](const QVariantMap& item) { return urlOf(item) == url; });
                      if (url.isEmpty() || removed == 0)
                          return invalidRequest(QStringLiteral("The post could not be found."));
                      ScriptedAnswer answer = ScriptedAnswer::text(QByteArray(), "text/plain", 204);
                      return answer;
                  });
}

} // namespace ServiceRoutes
