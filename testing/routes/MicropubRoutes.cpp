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

// A new post or page from a Micropub creation, first in its list.
ScriptedAnswer created(const RecordedRequest& request, ServiceState& state)
{
    const bool isPage = request.formValue(QStringLiteral("mp-channel")) == QLatin1String("pages");
    QList<QVariantMap>& list = isPage ? state.blogPages : state.blogPosts;
    const QString uid = QString::number(list.size() + 1);
    const QString url = QStringLiteral("http://%1/%2/%3")
                            .arg(QString::fromUtf8(request.header("host")),
                                 isPage ? QStringLiteral("pages") : QStringLiteral("posts"), uid);
    QVariantMap properties{{QStringLiteral("uid"), QVariantList{uid}}, {QStringLiteral("url"), QVariantList{url}}};
    for (const char* name : {"name", "content", "post-status"}) {
        const QString value = request.formValue(QString::fromLatin1(name));
        if (!value.isNull())
            properties.insert(QString::fromLatin1(name), QVariantList{value});
    }
    list.prepend(QVariantMap{{QStringLiteral("type"), QVariantList{QStringLiteral("h-entry")}},
                             {QStringLiteral("properties"), properties}});
    ScriptedAnswer answer = ScriptedAnswer::text(QByteArray(), "text/plain", 201);
    answer.headers.append({"Location", url.toUtf8()});
    return answer;
}

} // namespace

void installMicropubRoutes(LocalService& service)
{
    // POST /micropub, form-encoded: without "action" creates a post, or a page in the
    // channel "pages", whose address the answer's "Location" gives; "action" "delete"
    // removes the account's reply or blog post at "url". The other actions are not
    // served here yet.
    service.route(QStringLiteral("POST"), QStringLiteral("/micropub"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      const QString action = request.formValue(QStringLiteral("action"));
                      const QString url = request.formValue(QStringLiteral("url"));
                      std::lock_guard guard(state.mutex);
                      const QString account = state.usernameForToken(tokenOf(request));
                      if (account.isEmpty())
                          return notSignedIn();
                      if (action.isEmpty())
                          return created(request, state);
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
