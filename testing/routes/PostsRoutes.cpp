#include <QUrl>

#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

void installPostsRoutes(LocalService& service)
{
    // GET /conversation.js?url=&format=jsonfeed: the conversation of a post of the
    // blog, as a JSON Feed whose "home_page_url" is the post's page on the service
    // ("/<username>/<id>"); 404 for an address the blog has no post at.
    service.route(QStringLiteral("GET"), QStringLiteral("/conversation\\.js"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString& username) {
                      const QString url = request.queryValue(QStringLiteral("url"));
                      for (const QVariantMap& item : std::as_const(state.blogPosts)) {
                          const QVariantMap properties = item.value(QStringLiteral("properties")).toMap();
                          if (url.isEmpty() || properties.value(QStringLiteral("url")).toList().value(0).toString() != url)
                              continue;
                          const QString id = properties.value(QStringLiteral("uid")).toList().value(0).toString();
                          const QString home = QStringLiteral("http://%1/%2/%3")
                                                   .arg(QString::fromUtf8(request.header("host")), username, id);
                          return ScriptedAnswer::json(QVariantMap{
                              {QStringLiteral("version"), QStringLiteral("https://jsonfeed.org/version/1")},
                              {QStringLiteral("title"), QStringLiteral("Conversation")},
                              {QStringLiteral("home_page_url"), home},
                              {QStringLiteral("items"), QVariantList{}}});
                      }
                      return ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("Not found")}}, 404);
                  }));
}

} // namespace ServiceRoutes
