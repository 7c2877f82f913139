/*
 * Installs the routes of a scripted service that deal with users: search by name, the list of
 * followed accounts, the follow check, and the follow, unfollow and report actions. Handlers about
 * one named user are built by aboutKnownUser, which locks the state, checks the sign-in and then
 * the user; userAction adds the form field and the empty answer for the posts. Search and the
 * following list repeat the lock and sign-in steps themselves, since neither requires a known
 * user. The routes work together through ServiceState: what follow and unfollow change is what the
 * following list and is_following read.
 */
#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

namespace {

ScriptedAnswer userNotFound()
{
    return ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("User not found.")}}, 404);
}

// A request about a user the service knows, named by `usernameOf`: `answer`
// runs with the signed-in account's name. Not signed in: 403; unknown user: 404.
LocalService::Handler aboutKnownUser(std::function<QString(const RecordedRequest&)> usernameOf,
                                     std::function<ScriptedAnswer(ServiceState&, const QString& account, const QString& username)> answer)
{
    // Both functions are captured by value because the handler outlives this call; references to
    // the parameters would dangle.
    return [usernameOf, answer](const RecordedRequest& request, ServiceState& state) {
        const QString username = usernameOf(request);
        // Held until the handler returns, so `answer` runs under the lock and can read or change
        // the state without taking it.
        std::lock_guard guard(state.mutex);
        const QString account = state.usernameForToken(tokenOf(request));
        // The sign-in is checked before the user, so a request that fails both gets 403, not 404.
        if (account.isEmpty())
            return notSignedIn();
        if (!state.isKnownUser(username))
            return userNotFound();
        return answer(state, account, username);
    };
}

// POST /users/<action> with the form field "username": `change` runs for a user
// the service knows, with the signed-in account's name.
LocalService::Handler userAction(std::function<void(ServiceState&, const QString& account, const QString& username)> change)
{
    return aboutKnownUser([](const RecordedRequest& request) { return request.formValue(QStringLiteral("username")); },
                          [change](ServiceState& state, const QString& account, const QString& username) {
                              // `change` returns nothing, so the answer is the same empty object
                              // whether or not it altered anything.
                              change(state, account, username);
                              return ScriptedAnswer::json(QVariantMap{});
                          });
}

} // namespace

void installUsersRoutes(LocalService& service)
{
    // GET /users/search?q=: the users the service knows whose name starts with
    // the text (case ignored), each as {"username"}.
    service.route(QStringLiteral("GET"), QStringLiteral("/users/search"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      const QString search = request.queryValue(QStringLiteral("q"));
                      std::lock_guard guard(state.mutex);
                      if (state.usernameForToken(tokenOf(request)).isEmpty())
                          return notSignedIn();
                      // Names come from three places, so someone who appears only as the author of
                      // a timeline post is found too.
                      QStringList names = state.profiles.keys();
                      for (const QVariantMap& account : std::as_const(state.accountsByToken))
                          names << account.value(QStringLiteral("username")).toString();
                      for (const QVariantMap& post : std::as_const(state.timelinePosts))
                          names << post.value(QStringLiteral("username")).toString();
                      // A user with a profile, one session and three posts would otherwise be
                      // listed five times.
                      names.removeDuplicates();
                      QVariantList users;
                      for (const QString& name : std::as_const(names)) {
                          // Every name starts with the empty string, so without the first test an
                          // empty search would list everybody instead of nobody.
                          if (!search.isEmpty() && name.startsWith(search, Qt::CaseInsensitive))
                              users << QVariantMap{{QStringLiteral("username"), name}};
                      }
                      return ScriptedAnswer::json(users);
                  });

    // GET /users/following/<username>: the accounts that user follows.
    service.route(QStringLiteral("GET"), QStringLiteral("/users/following/[^/]+"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      // The leading slash makes section 0 empty: "/users/following/anna" splits
                      // into "", "users", "following", "anna", so the name is section 3.
                      const QString username = request.path.section(QLatin1Char('/'), 3, 3);
                      std::lock_guard guard(state.mutex);
                      if (state.usernameForToken(tokenOf(request)).isEmpty())
                          return notSignedIn();
                      QVariantList users;
                      // An unknown user gives an empty list here, not a 404.
                      for (const QString& name : state.following.value(username))
                          users << QVariantMap{{QStringLiteral("username"), name}};
                      return ScriptedAnswer::json(users);
                  });

    // GET /users/is_following?username=: whether the account follows the user, or is the user.
    service.route(QStringLiteral("GET"), QStringLiteral("/users/is_following"),
                  aboutKnownUser([](const RecordedRequest& request) { return request.queryValue(QStringLiteral("username")); },
                                 [](ServiceState& state, const QString& account, const QString& username) {
                                     return ScriptedAnswer::json(QVariantMap{
                                         {QStringLiteral("is_following"), state.following.value(account).contains(username)},
                                         {QStringLiteral("is_you"), username == account}});
                                 }));

    service.route(QStringLiteral("POST"), QStringLiteral("/users/follow"),
                  userAction([](ServiceState& state, const QString& account, const QString& username) {
                      // A reference to the stored list, which is created empty on the account's
                      // first follow.
                      QStringList& followed = state.following[account];
                      if (!followed.contains(username))
                          followed.append(username);
                  }));
    service.route(QStringLiteral("POST"), QStringLiteral("/users/unfollow"),
                  userAction([](ServiceState& state, const QString& account, const QString& username) {
                      // Removing a name that is not in the list does nothing, so a repeated
                      // unfollow gets the same answer.
                      state.following[account].removeAll(username);
                  }));
    service.route(QStringLiteral("POST"), QStringLiteral("/users/report"),
                  userAction([](ServiceState& state, const QString& account, const QString& username) {
                      // The reporter comes first, the reported user second; repeated reports are
                      // all kept.
                      state.reports.append(qMakePair(account, username));
                  }));
}

} // namespace ServiceRoutes
