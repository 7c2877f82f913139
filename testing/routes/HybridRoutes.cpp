#include <QUuid>

#include "testing/LocalService.h"
#include "testing/routes/HybridPages.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

namespace {

const QByteArray kSessionCookie = "quillby_session";

QString sessionOf(const RecordedRequest& request)
{
    for (const QByteArray& part : request.header("cookie").split(';')) {
        const QByteArray pair = part.trimmed();
        if (pair.startsWith(kSessionCookie + '='))
            return QString::fromLatin1(pair.mid(kSessionCookie.size() + 1));
    }
    return {};
}

ScriptedAnswer page(const QByteArray& html, int status = 200)
{
    ScriptedAnswer answer = ScriptedAnswer::text(html, "text/html; charset=utf-8", status);
    // Every visit must reach the service: the pages change all the time.
    answer.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
    return answer;
}

HybridPages::Style styleOf(const QVariantMap& session)
{
    HybridPages::Style style;
    style.fontSize = session.value(QStringLiteral("fontsize"), 15).toInt();
    style.darkMode = session.value(QStringLiteral("darkmode")).toBool();
    return style;
}

// The timeline or the mentions of the session's account.
LocalService::Handler postsPage(bool mentions)
{
    return [mentions](const RecordedRequest& request, ServiceState& state) {
        const QString title = mentions ? QStringLiteral("Mentions") : QStringLiteral("Timeline");
        std::lock_guard guard(state.mutex);
        const auto session = state.hybridSessions.constFind(sessionOf(request));
        if (session == state.hybridSessions.constEnd())
            return page(HybridPages::renderMessage(title, QStringLiteral("Please sign in again."), {}), 403);
        const QVariantMap account = state.accountsByToken.value(session->value(QStringLiteral("token")).toString());
        const QString username = account.value(QStringLiteral("username")).toString();
        const QString base = QStringLiteral("http://") + QString::fromLatin1(request.header("host"));
        QList<QVariantMap> posts;
        for (QVariantMap post : std::as_const(state.timelinePosts)) {
            QString html = post.value(QStringLiteral("content_html")).toString();
            if (mentions && !html.contains(QLatin1Char('@') + username))
                continue;
            post.insert(QStringLiteral("content_html"), html.replace(QStringLiteral("{base}"), base));
            posts.append(post);
        }
        return page(HybridPages::render(title, posts, base, styleOf(*session)));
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
                          return page(HybridPages::renderMessage(QStringLiteral("Sign In"),
                                                                 QStringLiteral("The sign-in token is not valid."), style),
                                      403);
                      const QString session = QUuid::createUuid().toString(QUuid::WithoutBraces);
                      state.hybridSessions.insert(session, QVariantMap{{QStringLiteral("token"), token},
                                                                       {QStringLiteral("fontsize"), style.fontSize},
                                                                       {QStringLiteral("darkmode"), style.darkMode}});
                      ScriptedAnswer answer = page(QByteArray(), 302);
                      answer.headers.append(qMakePair(QByteArray("Location"), QByteArray("/hybrid/timeline")));
                      answer.headers.append(qMakePair(QByteArray("Set-Cookie"),
                                                     kSessionCookie + '=' + session.toLatin1()
                                                         + "; Path=/; HttpOnly; SameSite=Lax"));
                      return answer;
                  });
    service.route(QStringLiteral("GET"), QStringLiteral("/hybrid/timeline"), postsPage(false));
    service.route(QStringLiteral("GET"), QStringLiteral("/hybrid/mentions"), postsPage(true));
}

} // namespace ServiceRoutes
