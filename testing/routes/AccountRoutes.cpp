/*
 * Answers the account requests of a local test service from its in-memory state. Each handler
 * locks the state for its whole run and builds its answer from it. Verification takes the token
 * from the form, while the other routes take it from the authorization header through tokenOf()
 * and answer with notSignedIn() when no username belongs to it.
 */
#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

void installAccountRoutes(LocalService& service)
{
    // POST /account/verify with the form field "token": the account's details.
    // An account without its own "gravatar_url" gets the avatar this service serves.
    service.route(QStringLiteral("POST"), QStringLiteral("/account/verify"),
                  [&service](const RecordedRequest& request, ServiceState& state) {
                      const QString token = request.formValue(QStringLiteral("token"));
                      std::lock_guard guard(state.mutex);
                      auto it = state.accountsByToken.constFind(token);
                      if (token.isEmpty() || it == state.accountsByToken.constEnd())
                          return ScriptedAnswer::json(
                              QVariantMap{{QStringLiteral("error"), QStringLiteral("Token is not valid.")}}, 403);
                      // A copy, so the avatar address added below appears in the answer and not in
                      // the stored account.
                      QVariantMap answer = *it;
                      const QString gravatar = QStringLiteral("gravatar_url");
                      if (!answer.contains(gravatar))
                          answer.insert(
                              gravatar,
                              avatarURL(service, answer.value(QStringLiteral("username")).toString()));
                      return ScriptedAnswer::json(answer);
                  });

    // POST /account/ai with "is_using_ai" 1 or 0: the account's AI setting.
    service.route(QStringLiteral("POST"), QStringLiteral("/account/ai"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      std::lock_guard guard(state.mutex);
                      const QString token = ServiceRoutes::tokenOf(request);
                      // Must come before the insert below: operator[] on a token that is not there
                      // would create an account for it.
                      if (state.usernameForToken(token).isEmpty())
                          return ServiceRoutes::notSignedIn();
                      // Exactly "1" turns the setting on; a missing field or other text stores
                      // false.
                      state.accountsByToken[token].insert(
                          QStringLiteral("is_using_ai"), request.formValue(QStringLiteral("is_using_ai")) == QLatin1String("1"));
                      return ScriptedAnswer::json(QVariantMap{});
                  });

    // POST /account/timezone with "minutes", "format", "order" and "separator".
    service.route(QStringLiteral("POST"), QStringLiteral("/account/timezone"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      std::lock_guard guard(state.mutex);
                      // Only the sign-in decides the answer; the form's values are neither checked
                      // nor stored.
                      if (state.usernameForToken(ServiceRoutes::tokenOf(request)).isEmpty())
                          return ServiceRoutes::notSignedIn();
                      return ScriptedAnswer::json(QVariantMap{});
                  });
}

// "Token abc" gives "abc". The prefix is case-sensitive and includes the space, six characters in
// all; a header without it gives a null string.
QString tokenOf(const RecordedRequest& request)
{
    const QByteArray value = request.header("authorization");
    return value.startsWith("Token ") ? QString::fromUtf8(value.mid(6)) : QString();
}

// Status 401, unlike the 403 that verification gives for a bad token.
ScriptedAnswer notSignedIn()
{
    return ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("Not signed in.")}}, 401);
}

} // namespace ServiceRoutes
