/*
 * Serves the program's signed-in web pages, which carry a cookie instead of a token. Sign-in
 * checks the token from the query, stores it with the look of the pages in state.hybridSessions
 * under a new UUID, and redirects to the timeline with that UUID as the cookie. The timeline and
 * the mentions share one handler, which goes from cookie to session, from the session's token to
 * the account, and then renders copies of the stored posts. Without a session from an earlier
 * sign-in, both pages answer 403.
 */
#include <QUuid>

#include "testing/LocalService.h"
#include "testing/routes/HybridPages.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

namespace {

const QByteArray kSessionCookie(HybridPages::kSessionCookie);

using HybridPages::pageAnswer;
using HybridPages::sessionOf;
using HybridPages::styleOf;

// The timeline or the mentions of the session's account.
LocalService::Handler postsPage(bool mentions)
{
    // Captures the flag by value, because the service keeps the handler long after postsPage has
    // returned.
    return [mentions](const RecordedRequest& request, ServiceState& state) {
        const QString title = mentions ? QStringLiteral("Mentions") : QStringLiteral("Timeline");
        std::lock_guard guard(state.mutex);
        // Without a cookie, sessionOf gives an empty string. Sign-in stores sessions under UUIDs
        // only, so that finds nothing and ends in the 403 below.
        const auto session = state.hybridSessions.constFind(sessionOf(request));
        if (session == state.hybridSessions.constEnd())
            return pageAnswer(HybridPages::renderMessage(title, QStringLiteral("Please sign in again."), {}), 403);
        // The session holds the token rather than a copy of the account, so a change to the
        // account shows on the next page load.
        const QVariantMap account = state.accountsByToken.value(session->value(QStringLiteral("token")).toString());
        const QString username = account.value(QStringLiteral("username")).toString();
        const QString base = HybridPages::baseOf(request);
        QList<QVariantMap> posts;
        for (QVariantMap post : std::as_const(state.timelinePosts)) {
            QString html = post.value(QStringLiteral("content_html")).toString();
            if (mentions && !html.contains(QLatin1Char('@') + username))
                continue;
            // The loop variable is a copy, so the stored post keeps its "{base}" marker and a
            // later request that arrives under another host gets links to that host.
            post.insert(QStringLiteral("content_html"), html.replace(QStringLiteral("{base}"), base));
            posts.append(post);
        }
        // The session iterator is still valid here only because the lock has been held since the
        // lookup.
        return pageAnswer(HybridPages::render(title, posts, base, styleOf(*session)));
    };
}

} // namespace

void installHybridRoutes(LocalService& service)
{
    // GET /hybrid/signin?token=...: a valid token starts a page session and goes on to the timeline.
    service.route(QStringLiteral("GET"), QStringLiteral("/hybrid/signin"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      const QString token = request.queryValue(QStringLiteral("token"));
                      HybridPages::Style style;
                      style.fontSize = request.queryValue(QStringLiteral("fontsize")).toInt();
                      style.darkMode = request.queryValue(QStringLiteral("darkmode")) == QLatin1String("1");
                      std::lock_guard guard(state.mutex);
                      if (token.isEmpty() || !state.accountsByToken.contains(token))
                          return pageAnswer(HybridPages::renderMessage(QStringLiteral("Sign In"),
                                                                 QStringLiteral("The sign-in token is not valid."), style),
                                      403);
                      const QString session = QUuid::createUuid().toString(QUuid::WithoutBraces);
                      // postsPage reads "token" back from this map and hands the whole map to
                      // styleOf, so the keys must stay in step with those readers.
                      state.hybridSessions.insert(session, QVariantMap{{QStringLiteral("token"), token},
                                                                       {QStringLiteral("fontsize"), style.fontSize},
                                                                       {QStringLiteral("darkmode"), style.darkMode}});
                      ScriptedAnswer answer = pageAnswer(QByteArray(), 302);
                      answer.headers.append(qMakePair(QByteArray("Location"), QByteArray("/hybrid/timeline")));
                      // Path=/ makes the browser send the cookie to the pages as well as to the
                      // sign-in path. A UUID is made of hex digits and hyphens, so toLatin1 loses
                      // nothing.
                      answer.headers.append(qMakePair(QByteArray("Set-Cookie"),
                                                     kSessionCookie + '=' + session.toLatin1()
                                                         + "; Path=/; HttpOnly; SameSite=Lax"));
                      return answer;
                  });
    service.route(QStringLiteral("GET"), QStringLiteral("/hybrid/timeline"), postsPage(false));
    service.route(QStringLiteral("GET"), QStringLiteral("/hybrid/mentions"), postsPage(true));
}

} // namespace ServiceRoutes
