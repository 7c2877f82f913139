#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include "testing/LocalService.h"
#include "testing/RecordedRequest.h"
#include "testing/ScriptedAnswer.h"

// The pages that the local service renders for the program under "/hybrid/",
// keeping the markup the program relies on: each post a `div.post` with the id
// "post_<id>" and a `.post_username`, all inside a `.container`, under a `head`.
namespace HybridPages {

// The solid colour of every avatar square, so that a test can find posts in a
// picture of the window.
inline constexpr const char* kAvatarColor = "#3c7dd9";
inline constexpr int kAvatarSide = 40;
// The cookie of a signed-in page session.
inline constexpr const char* kSessionCookie = "quillby_session";

struct Style
{
    int fontSize = 15;
    bool darkMode = false;
};

// A page of posts; `base` is the service's address, for the posts' own links.
QByteArray render(const QString& title, const QList<QVariantMap>& posts, const QString& base, const Style& style);
// A page with a message and no posts.
QByteArray renderMessage(const QString& title, const QString& message, const Style& style);
// A page whose `.container` holds `bodyHtml` as it is.
QByteArray renderBody(const QString& title, const QString& bodyHtml, const Style& style);

// A page as the service answers it: never cached.
ScriptedAnswer pageAnswer(const QByteArray& html, int status = 200);
// The page session named by the request's cookie; empty without one.
QString sessionOf(const RecordedRequest& request);
// How a page session asked its pages to look.
Style styleOf(const QVariantMap& session);
// The service's address as the request reached it, for links in pages.
QString baseOf(const RecordedRequest& request);

// Whether a post of the timeline belongs on a page; `argument` is what the page
// was asked for (a user name, a topic, a search). Called with the lock held.
using PostFilter = std::function<bool(const QVariantMap& post, const QString& argument, const ServiceState& state)>;
// The argument of a page request: by default the last component of its path.
using PageArgument = std::function<QString(const RecordedRequest& request)>;
// The handler of a page of the timeline's posts that pass `filter`, for a
// signed-in page session (403 without one); `missing` shows, with `emptyStatus`,
// when none pass.
LocalService::Handler filteredPage(const QString& title, const QString& missing, PostFilter filter,
                                   PageArgument argument = {}, int emptyStatus = 404);

// Three posts by other people whose text links to every kind of address the
// program tells apart; the second mentions `mentionedUsername`.
QList<QVariantMap> samplePosts(const QString& mentionedUsername);

} // namespace HybridPages
