/*
 * Answers a user's JSON feed and three filtered HTML-style listings from the shared ServiceState.
 * The feed handler takes the state's mutex, checks the token, then builds the answer from the
 * profile, the timeline and the follow lists, calling discoverCount while the lock is still held.
 * The three hybrid routes only supply a title, a text for an empty result and a predicate to
 * HybridPages::filteredPage. That predicate receives a post together with the value the page is
 * filtered by, a username or a post id, and decides whether the post belongs on the page.
 */
#include "testing/LocalService.h"
#include "testing/routes/HybridPages.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

namespace {

QString authorOf(const QVariantMap& post)
{
    // A post without a "username" gives an empty string, which can't equal a name taken from a
    // non-empty path segment.
    return post.value(QStringLiteral("username")).toString();
}

// The people `username` follows whom `account` does not (nor is). Called with the lock held.
int discoverCount(const ServiceState& state, const QString& username, const QString& account)
{
    // Looked up once before the loop, since the same list is tested against each candidate. An
    // account with no entry gives an empty list, so nobody is ruled out by it.
    const QStringList followedByAccount = state.following.value(account);
    int count = 0;
    // If `username` follows ann, bob and cy, and `account` is ann and follows bob, only cy is
    // counted and the result is 1. A name listed twice would be counted twice.
    for (const QString& name : state.following.value(username))
        if (name != account && !followedByAccount.contains(name))
            ++count;
    return count;
}

} // namespace

void installOverlayRoutes(LocalService& service)
{
    // GET /posts/<username>: the user's feed, without items when "count" is 0; 404 for
    // a user the service does not know. Other areas under /posts/ have routes of their own.
    service.route(QStringLiteral("GET"), QStringLiteral("/posts/(?!check$|discover$|replies$|bookmarks$)[^/]+"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      // The last path segment is the username. The lookahead in the pattern
                      // rejects only the exact reserved words, so a name that merely begins with
                      // one, such as "checkers", is still taken as a user.
                      const QString username = request.path.section(QLatin1Char('/'), -1);
                      // Held until the handler returns, because the profile, the timeline and
                      // discoverCount all read the shared state.
                      std::lock_guard guard(state.mutex);
                      const QString account = state.usernameForToken(tokenOf(request));
                      if (account.isEmpty())
                          return notSignedIn();
                      // Tested after the token, so a caller who isn't signed in gets the same
                      // answer whether or not the user exists.
                      if (!state.isKnownUser(username))
                          return ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("User not found.")}},
                                                      404);
                      const QString base = HybridPages::baseOf(request);
                      const QVariantMap profile = state.profiles.value(username);
                      QVariantList items;
                      // The display name is chosen in three steps: the profile's name, then the
                      // first non-empty name found on one of the user's posts, then the username
                      // itself. It serves as both the feed's title and the author's name.
                      QString name = profile.value(QStringLiteral("name")).toString();
                      for (const QVariantMap& post : std::as_const(state.timelinePosts)) {
                          if (authorOf(post) != username)
                              continue;
                          if (name.isEmpty())
                              name = post.value(QStringLiteral("name")).toString();
                          // The item's address is put together from the request's base, the
                          // username and the post's id, so it leads back to the host that was
                          // asked.
                          items << QVariantMap{{QStringLiteral("id"), post.value(QStringLiteral("id"))},
                                               {QStringLiteral("content_html"), post.value(QStringLiteral("content_html"))},
                                               {QStringLiteral("url"), base + QLatin1Char('/') + username + QLatin1Char('/')
                                                                          + post.value(QStringLiteral("id")).toString()}};
                      }
                      if (name.isEmpty())
                          name = username;
                      // Cleared only after the loop, because the loop may also have found the
                      // display name. Only the exact text "0" has an effect here; a value such as
                      // "5" doesn't shorten the feed.
                      if (request.queryValue(QStringLiteral("count")) == QLatin1String("0"))
                          items.clear();
                      // A profile may say its site is none, for the program's own fallback.
                      QVariantMap author{{QStringLiteral("name"), name}};
                      // The default applies only when the profile has no "url" key. A key that is
                      // present but empty stays empty, and the author then carries no "url" at
                      // all.
                      const QVariant url = profile.value(QStringLiteral("url"), base + QLatin1Char('/') + username);
                      if (!url.toString().isEmpty())
                          author.insert(QStringLiteral("url"), url);
                      return ScriptedAnswer::json(QVariantMap{
                          {QStringLiteral("version"), QStringLiteral("https://jsonfeed.org/version/1")},
                          {QStringLiteral("title"), name},
                          {QStringLiteral("author"), author},
                          {QStringLiteral("_quillby"),
                           QVariantMap{{QStringLiteral("bio"), profile.value(QStringLiteral("bio")).toString()},
                                       {QStringLiteral("discover_count"), discoverCount(state, username, account)}}},
                          {QStringLiteral("items"), items}});
                  });

    // GET /hybrid/posts/<username>: the user's posts.
    service.route(QStringLiteral("GET"), QStringLiteral("/hybrid/posts/[^/]+"),
                  HybridPages::filteredPage(QStringLiteral("Posts"), QStringLiteral("No posts."),
                                            [](const QVariantMap& post, const QString& username, const ServiceState&) {
                                                // An exact, case-sensitive match of the post's
                                                // author with the name the page is filtered by.
                                                return authorOf(post) == username;
                                            }));

    // GET /hybrid/conversation/<id>: the post and the posts that link to it.
    service.route(QStringLiteral("GET"), QStringLiteral("/hybrid/conversation/[^/]+"),
                  HybridPages::filteredPage(QStringLiteral("Conversation"), QStringLiteral("This post is not available."),
                                            [](const QVariantMap& post, const QString& id, const ServiceState&) {
                                                // A linking post is recognised by its HTML holding
                                                // the id between a slash and a closing quote, as at
                                                // the end of an href. For id 12 the text sought is
                                                // /12", so links ending in /112" or /123" don't
                                                // match.
                                                return post.value(QStringLiteral("id")).toString() == id
                                                       || post.value(QStringLiteral("content_html"))
                                                              .toString()
                                                              .contains(QLatin1Char('/') + id + QLatin1Char('"'));
                                            }));

    // GET /hybrid/users/discover/<username>: posts of the people that user follows.
    service.route(QStringLiteral("GET"), QStringLiteral("/hybrid/users/discover/[^/]+"),
                  HybridPages::filteredPage(QStringLiteral("Following"), QStringLiteral("Not following anyone yet."),
                                            [](const QVariantMap& post, const QString& username, const ServiceState& state) {
                                                // A user without an entry in `following` gives an
                                                // empty list, so no post matches. The user's own
                                                // posts are left out unless that list names them.
                                                return state.following.value(username).contains(authorOf(post));
                                            }));
}

} // namespace ServiceRoutes
