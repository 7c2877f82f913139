#include "testing/LocalService.h"
#include "testing/routes/HybridPages.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

namespace {

using Filter = std::function<bool(const QVariantMap& post, const QString& argument, const ServiceState& state)>;

// The last component of a request's path (decoded).
QString lastComponent(const RecordedRequest& request)
{
    return request.path.section(QLatin1Char('/'), -1);
}

// A page of the timeline's posts that pass `filter`, for a signed-in page
// session; `missing` is shown when none pass.
LocalService::Handler overlayPage(const QString& title, const QString& missing, Filter filter)
{
    return [title, missing, filter](const RecordedRequest& request, ServiceState& state) {
        const QString argument = lastComponent(request);
        std::lock_guard guard(state.mutex);
        const auto session = state.hybridSessions.constFind(HybridPages::sessionOf(request));
        if (session == state.hybridSessions.constEnd())
            return HybridPages::pageAnswer(
                HybridPages::renderMessage(title, QStringLiteral("Please sign in again."), {}), 403);
        const QString base = HybridPages::baseOf(request);
        QList<QVariantMap> posts;
        for (QVariantMap post : std::as_const(state.timelinePosts)) {
            if (!filter(post, argument, state))
                continue;
            post.insert(QStringLiteral("content_html"),
                        post.value(QStringLiteral("content_html")).toString().replace(QStringLiteral("{base}"), base));
            posts.append(post);
        }
        if (posts.isEmpty())
            return HybridPages::pageAnswer(HybridPages::renderMessage(title, missing, HybridPages::styleOf(*session)),
                                           404);
        return HybridPages::pageAnswer(HybridPages::render(title, posts, base, HybridPages::styleOf(*session)));
    };
}

QString authorOf(const QVariantMap& post)
{
    return post.value(QStringLiteral("username")).toString();
}

// Users the service knows: the accounts and the authors of posts. Called with the lock held.
bool isKnownUser(const ServiceState& state, const QString& username)
{
    for (const QVariantMap& post : state.timelinePosts)
        if (authorOf(post) == username)
            return true;
    for (const QVariantMap& account : state.accountsByToken)
        if (account.value(QStringLiteral("username")).toString() == username)
            return true;
    return false;
}

} // namespace

void installOverlayRoutes(LocalService& service)
{
    // GET /posts/<username>: the user's feed, without items when "count" is 0; 404 for
    // a user the service does not know. Other areas under /posts/ have routes of their own.
    service.route(QStringLiteral("GET"), QStringLiteral("/posts/(?!check$|discover$|replies$|bookmarks$)[^/]+"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      const QString username = lastComponent(request);
                      std::lock_guard guard(state.mutex);
                      if (state.usernameForToken(tokenOf(request)).isEmpty())
                          return notSignedIn();
                      if (!isKnownUser(state, username))
                          return ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("User not found.")}},
                                                      404);
                      const QString base = HybridPages::baseOf(request);
                      QVariantList items;
                      QString name = username;
                      for (const QVariantMap& post : std::as_const(state.timelinePosts)) {
                          if (authorOf(post) != username)
                              continue;
                          name = post.value(QStringLiteral("name")).toString();
                          items << QVariantMap{{QStringLiteral("id"), post.value(QStringLiteral("id"))},
                                               {QStringLiteral("content_html"), post.value(QStringLiteral("content_html"))},
                                               {QStringLiteral("url"), base + QLatin1Char('/') + username + QLatin1Char('/')
                                                                          + post.value(QStringLiteral("id")).toString()}};
                      }
                      if (request.queryValue(QStringLiteral("count")) == QLatin1String("0"))
                          items.clear();
                      return ScriptedAnswer::json(QVariantMap{
                          {QStringLiteral("version"), QStringLiteral("https://jsonfeed.org/version/1")},
                          {QStringLiteral("title"), name},
                          {QStringLiteral("author"), QVariantMap{{QStringLiteral("name"), name},
                                                                 {QStringLiteral("url"), base + QLatin1Char('/') + username}}},
                          {QStringLiteral("_quillby"),
                           QVariantMap{{QStringLiteral("bio"), QString()}, {QStringLiteral("discover_count"), 0}}},
                          {QStringLiteral("items"), items}});
                  });

    // GET /hybrid/posts/<username>: the user's posts.
    service.route(QStringLiteral("GET"), QStringLiteral("/hybrid/posts/[^/]+"),
                  overlayPage(QStringLiteral("Posts"), QStringLiteral("No posts."),
                              [](const QVariantMap& post, const QString& username, const ServiceState&) {
                                  return authorOf(post) == username;
                              }));

    // GET /hybrid/conversation/<id>: the post and the posts that link to it.
    service.route(QStringLiteral("GET"), QStringLiteral("/hybrid/conversation/[^/]+"),
                  overlayPage(QStringLiteral("Conversation"), QStringLiteral("This post is not available."),
                              [](const QVariantMap& post, const QString& id, const ServiceState&) {
                                  return post.value(QStringLiteral("id")).toString() == id
                                         || post.value(QStringLiteral("content_html"))
                                                .toString()
                                                .contains(QLatin1Char('/') + id + QLatin1Char('"'));
                              }));

    // GET /hybrid/discover/<topic>: posts that name the topic.
    service.route(QStringLiteral("GET"), QStringLiteral("/hybrid/discover/[^/]+"),
                  overlayPage(QStringLiteral("Discover"), QStringLiteral("No posts about this topic yet."),
                              [](const QVariantMap& post, const QString& topic, const ServiceState&) {
                                  return post.value(QStringLiteral("content_html"))
                                      .toString()
                                      .contains(topic, Qt::CaseInsensitive);
                              }));

    // GET /hybrid/users/discover/<username>: posts of the people that user follows.
    service.route(QStringLiteral("GET"), QStringLiteral("/hybrid/users/discover/[^/]+"),
                  overlayPage(QStringLiteral("Following"), QStringLiteral("Not following anyone yet."),
                              [](const QVariantMap& post, const QString& username, const ServiceState& state) {
                                  return state.following.value(username).contains(authorOf(post));
                              }));
}

} // namespace ServiceRoutes
