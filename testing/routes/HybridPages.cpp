/*
 * Builds the HTML pages of the timeline and the handlers that serve them. A handler from
 * filteredPage finds the session by its cookie, runs a filter over state.timelinePosts, fills in
 * the service's address and passes the chosen posts to render; renderMessage covers the cases
 * without posts or session. Both end in renderBody, which puts the body and a head styled by the
 * session's settings into one document, and pageAnswer wraps the bytes as a response. samplePosts
 * supplies posts with the fields that render reads.
 */
#include "testing/routes/HybridPages.h"

namespace HybridPages {

namespace {

QString head(const QString& title, const Style& style)
{
    const QString background = style.darkMode ? QStringLiteral("#1e1e1e") : QStringLiteral("#ffffff");
    const QString text = style.darkMode ? QStringLiteral("#e8e8e8") : QStringLiteral("#1d1d1f");
    const QString line = style.darkMode ? QStringLiteral("#333333") : QStringLiteral("#e5e5e5");
    // An arg() call fills the lowest marker left, so the calls must keep the order of the numbers;
    // the one with three strings fills %3 to %5. Both places of %6 get the same side, which keeps
    // the avatar square. The "%" in "100%;" has no digit after it and stays.
    return QStringLiteral(
               "<head><meta charset=\"utf-8\"><title>%1</title><style>"
               "body { margin: 0; font-family: sans-serif; font-size: %2px; background: %3; color: %4; }"
               ".container { padding: 4px 0; } .container.blur { opacity: 0.7; }"
               ".post { display: flex; padding: 12px 16px; border-bottom: 1px solid %5; }"
               ".post.is_selected { background: rgba(60, 125, 217, 0.15); }"
               ".post_avatar { flex: none; display: block; width: %6px; height: %6px; margin-right: 12px;"
               " background: %7; }"
               ".post_username { font-weight: bold; } .post_fullname { margin-right: 6px; }"
               ".post_text { min-width: 0; }"
               ".post_content img, .post_content video { max-width: 100%; height: auto; }"
               ".post_actions { margin-top: 6px; font-size: 0.85em; } .post_actions a { margin-right: 12px; }"
               ".message { padding: 24px 16px; }"
               "</style></head>")
        .arg(title.toHtmlEscaped())
        .arg(style.fontSize)
        .arg(background, text, line)
        .arg(kAvatarSide)
        .arg(QLatin1String(kAvatarColor));
}

} // namespace

QByteArray render(const QString& title, const QList<QVariantMap>& posts, const QString& base, const Style& style)
{
    QString body;
    for (const QVariantMap& post : posts) {
        // The plain fields are escaped because they land in attributes and text. The
        // "content_html" field is markup already and goes in unchanged, since escaping it would
        // show its tags to the reader.
        const QString id = post.value(QStringLiteral("id")).toString().toHtmlEscaped();
        const QString username = post.value(QStringLiteral("username")).toString().toHtmlEscaped();
        const QString name = post.value(QStringLiteral("name")).toString().toHtmlEscaped();
        const QString profile = base + QLatin1Char('/') + username;
        // All six values go into a single arg() call, which replaces the markers in one pass. With
        // chained calls, a "%20" in a link of the post's content could be taken for a marker and
        // overwritten.
        body += QStringLiteral(
                    "<div class=\"post\" id=\"post_%1\">"
                    "<a class=\"post_avatar\" href=\"%2\"></a>"
                    "<div class=\"post_text\"><div class=\"post_header\">"
                    "<a class=\"post_fullname\" href=\"%2\">%3</a><span class=\"post_username\">%4</span></div>"
                    "<div class=\"post_content\">%5</div>"
                    "<div class=\"post_actions\"><a class=\"post_link\" href=\"%2/%1\">%6</a>"
                    "<a href=\"quillby://reply/%1\">Reply</a><a class=\"post_favorite\" href=\"#\">Favorite</a>"
                    "</div></div></div>")
                    .arg(id, profile, name, username, post.value(QStringLiteral("content_html")).toString(),
                         post.value(QStringLiteral("date")).toString().toHtmlEscaped());
    }
    return renderBody(title, body, style);
}

QByteArray renderMessage(const QString& title, const QString& message, const Style& style)
{
    return renderBody(title, QStringLiteral("<p class=\"message\">%1</p>").arg(message.toHtmlEscaped()), style);
}

QByteArray renderBody(const QString& title, const QString& bodyHtml, const Style& style)
{
    // One call for both parts, for the same reason as in render: percent signs in the head or the
    // body must not be read as markers.
    return QStringLiteral("<!DOCTYPE html><html>%1<body><div class=\"container\">%2</div></body></html>")
        .arg(head(title, style), bodyHtml)
        .toUtf8();
}

ScriptedAnswer pageAnswer(const QByteArray& html, int status)
{
    ScriptedAnswer answer = ScriptedAnswer::text(html, "text/html; charset=utf-8", status);
    // Every visit must reach the service: the pages change all the time.
    answer.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
    return answer;
}

QString sessionOf(const RecordedRequest& request)
{
    // The name is compared together with its "=", so a cookie whose name merely begins the same
    // way is not taken. Parts are trimmed because cookies are separated by "; ", and whatever
    // follows the first "=" is returned whole, further "=" signs included.
    const QByteArray cookie(kSessionCookie);
    for (const QByteArray& part : request.header("cookie").split(';')) {
        const QByteArray pair = part.trimmed();
        if (pair.startsWith(cookie + '='))
            return QString::fromLatin1(pair.mid(cookie.size() + 1));
    }
    return {};
}

Style styleOf(const QVariantMap& session)
{
    Style style;
    // The 15 applies only when the session has no "fontsize" at all. A missing "darkmode" reads as
    // false, so the page is light.
    style.fontSize = session.value(QStringLiteral("fontsize"), 15).toInt();
    style.darkMode = session.value(QStringLiteral("darkmode")).toBool();
    return style;
}

QString baseOf(const RecordedRequest& request)
{
    // Taken from the request and not from a setting, so links lead back to the host and port the
    // client used.
    return QStringLiteral("http://") + QString::fromLatin1(request.header("host"));
}

LocalService::Handler filteredPage(const QString& title, const QString& missing, PostFilter filter,
                                   PageArgument argument, int emptyStatus)
{
    // Without an argument function, the last part of the path is what the filter gets: "books" for
    // "/hybrid/discover/books".
    if (!argument)
        argument = [](const RecordedRequest& request) { return request.path.section(QLatin1Char('/'), -1); };
    // Everything is captured by value, as the handler runs long after this function has returned.
    return [title, missing, filter, argument, emptyStatus](const RecordedRequest& request, ServiceState& state) {
        const QString wanted = argument(request);
        // Held until the answer is rendered, so the filter receives a state that is already
        // locked, and the session found below stays valid while its style is read.
        std::lock_guard guard(state.mutex);
        const auto session = state.hybridSessions.constFind(sessionOf(request));
        // There is no session to take a style from, so this page uses the default one.
        if (session == state.hybridSessions.constEnd())
            return pageAnswer(renderMessage(title, QStringLiteral("Please sign in again."), {}), 403);
        const QString base = baseOf(request);
        QList<QVariantMap> posts;
        // Each post is a copy, so filling in "{base}" leaves the stored post as it is and the next
        // request can get another host. The filter runs before that and still sees "{base}" in the
        // links.
        for (QVariantMap post : std::as_const(state.timelinePosts)) {
            if (!filter(post, wanted, state))
                continue;
            post.insert(QStringLiteral("content_html"),
                        post.value(QStringLiteral("content_html")).toString().replace(QStringLiteral("{base}"), base));
            posts.append(post);
        }
        // The caller picks the status: the whole Discover page and the search pass 200, so having
        // nothing to show is not an error there.
        if (posts.isEmpty())
            return pageAnswer(renderMessage(title, missing, styleOf(*session)), emptyStatus);
        return pageAnswer(render(title, posts, base, styleOf(*session)));
    };
}

// The posts link to one another and to different kinds of address: pages of the service, other
// sites, mail, ftp and the program's own scheme. The given username is mentioned in the post of
// bob.
QList<QVariantMap> samplePosts(const QString& mentionedUsername)
{
    // Links on the service's host are written with "{base}", filled in when the page is rendered.
    const auto post = [](const char* id, const char* username, const char* name, const QString& html,
                         const char* date) {
        return QVariantMap{{QStringLiteral("id"), QString::fromLatin1(id)},
                           {QStringLiteral("username"), QString::fromLatin1(username)},
                           {QStringLiteral("name"), QString::fromLatin1(name)},
                           {QStringLiteral("content_html"), html},
                           {QStringLiteral("date"), QString::fromLatin1(date)}};
    };
    // In the post of bob, arg() replaces only the lowest marker, so both places of %1 get the
    // username while the "%20" in the "quillby" link is left alone. Post 1001 links to 1003 by its
    // id, so the two have to change together.
    return {
        post("1003", "alice", "Alice Archer",
             QStringLiteral("<p>Reading about <a href=\"{base}/discover/books\">books</a> in "
                            "<a href=\"{base}/discover\">Discover</a>. Tonight's "
                            "<a href=\"https://cdn.example.org/photos/sunset.jpg\">sunset</a>, and "
                            "<a href=\"https://example.org/article\">an article</a> worth reading.</p>"),
             "10:42"),
        post("1002", "bob", "Bob Baker",
             QStringLiteral("<p>Thanks <a href=\"{base}/%1\">@%1</a>! Write to "
                            "<a href=\"mailto:bob@example.org\">me</a>, see <a href=\"{base}/about\">about</a>, "
                            "<a href=\"{base}/account/settings\">settings</a> or "
                            "<a href=\"{base}/bookmarks\">bookmarks</a>. "
                            "<a href=\"quillby://post?text=Hello%20from%20Bob\">Post about this</a>.</p>")
                 .arg(mentionedUsername.toHtmlEscaped()),
             "09:15"),
        post("1001", "carol", "Carol Chen",
             QStringLiteral("<p>Replying to <a href=\"{base}/alice/1003\">Alice's post</a>; say hi to "
                            "<a href=\"{base}/bob\">@bob</a>. <a href=\"ftp://files.example.org/notes.txt\">Notes</a>."
                            "</p>"),
             "Yesterday"),
    };
}

} // namespace HybridPages
