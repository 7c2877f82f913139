/*
 * Serves the community's posts in two shapes: a JSON Feed, and HTML pages for the whole list, one
 * topic or a search. All of them read state.timelinePosts. The feed handler checks the request's
 * token and builds its items itself, while the pages only hand a title, a message and a filter to
 * HybridPages::filteredPage, which checks the session, picks the posts and renders them.
 */
#include <QRegularExpression>

#include "testing/LocalService.h"
#include "testing/routes/HybridPages.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

namespace {

QString textOf(const QVariantMap& post)
{
    // Static, so the expression is compiled once and not for every post.
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    // Tags vanish without leaving a space: "<p>Hi <b>you</b></p>" gives "Hi you", but two
    // paragraphs "<p>a</p><p>b</p>" give "ab". Character entities stay as they are written.
    return post.value(QStringLiteral("content_html")).toString().remove(tag);
}

} // namespace

void installDiscoverRoutes(LocalService& service)
{
    // GET /posts/discover: recent posts of the community, with the topics under "_quillby".
    service.route(QStringLiteral("GET"), QStringLiteral("/posts/discover"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      // This handler is not wrapped in forAccount, so it takes the lock and checks
                      // the token itself. The lock comes first because the token is looked up in
                      // state.
                      std::lock_guard guard(state.mutex);
                      if (state.usernameForToken(tokenOf(request)).isEmpty())
                          return notSignedIn();
                      QVariantList items;
                      for (const QVariantMap& post : std::as_const(state.timelinePosts))
                          items << QVariantMap{{QStringLiteral("id"), post.value(QStringLiteral("id"))},
                                               {QStringLiteral("content_text"), textOf(post)}};
                      QVariantList topics;
                      for (const QVariantMap& topic : std::as_const(state.emojiTopics))
                          topics << topic;
                      return ScriptedAnswer::json(QVariantMap{
                          {QStringLiteral("version"), QStringLiteral("https://jsonfeed.org/version/1")},
                          {QStringLiteral("title"), QStringLiteral("Discover")},
                          {QStringLiteral("items"), items},
                          {QStringLiteral("_quillby"), QVariantMap{{QStringLiteral("emoji_topics"), topics}}}});
                  });

    // GET /hybrid/discover: the whole Discover page.
    service.route(QStringLiteral("GET"), QStringLiteral("/hybrid/discover"),
                  HybridPages::filteredPage(
                      QStringLiteral("Discover"), QStringLiteral("Nothing to discover yet."),
                      [](const QVariantMap&, const QString&, const ServiceState&) { return true; }, {}, 200));

    // GET /hybrid/discover/<topic>: posts that name the topic.
    service.route(QStringLiteral("GET"), QStringLiteral("/hybrid/discover/[^/]+"),
                  HybridPages::filteredPage(QStringLiteral("Discover"), QStringLiteral("No posts about this topic yet."),
                                            [](const QVariantMap& post, const QString& topic, const ServiceState&) {
                                                // The topic is looked for in the HTML itself, so a
                                                // link whose address holds the topic is a match as
                                                // well as the visible text.
                                                return post.value(QStringLiteral("content_html"))
                                                    .toString()
                                                    .contains(topic, Qt::CaseInsensitive);
                                            }));

    // GET /hybrid/discover/search?q=: posts holding every word of the search.
    service.route(
        QStringLiteral("GET"), QStringLiteral("/hybrid/discover/search"),
        HybridPages::filteredPage(
            QStringLiteral("Search"), QStringLiteral("No posts found."),
            [](const QVariantMap& post, const QString& search, const ServiceState&) {
                const QStringList words = search.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                // Without this, a search of nothing but spaces would skip the loop below and
                // return every post.
                if (words.isEmpty())
                    return false;
                // The words are matched against the text without its tags; otherwise a search for
                // "href" would find any post with a link. For the text "Red sunset tonight", the
                // search "SUNSET red" matches and "sunset blue" does not, since order and case are
                // ignored but no word may be missing.
                const QString text = textOf(post);
                for (const QString& word : words)
                    if (!text.contains(word, Qt::CaseInsensitive))
                        return false;
                return true;
            },
            [](const RecordedRequest& request) { return request.queryValue(QStringLiteral("q")); }, 200));
}

} // namespace ServiceRoutes
