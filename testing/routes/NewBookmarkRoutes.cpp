/*
 * Serves two sample article pages to bookmark, and adds bookmarks to an account's list in the
 * service's state. The pages are built as raw bytes, one in UTF-8 and one in Latin-1, and go out
 * with the matching charset. isNewBookmark tells whether a request asks for a bookmark and
 * newBookmarkAnswer carries it out; neither registers a route, so a handler has to call them in
 * that order.
 */
#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

namespace {

// An article among the clutter of a real page: navigation, a sidebar, a script
// and a footer around the paragraphs that matter.
QByteArray articlePage(const QByteArray& title, const QList<QByteArray>& paragraphs)
{
    // Title and paragraphs are joined as bytes, with no conversion or escaping, so they keep their
    // encoding and must already be valid HTML. The title appears in the head and in the h1, while
    // the script would change it to "moved" where scripts run.
    QByteArray page = "<!DOCTYPE html><html><head><title>" + title
                      + "</title><script>document.title = 'moved';</script><style>p{color:red}</style></head><body>"
                        "<nav class=\"site-nav\"><a href=\"/\">Home</a> <a href=\"/about\">About</a> "
                        "<a href=\"/archive\">Archive of everything we ever wrote, by month</a></nav>"
                        "<div class=\"sidebar\"><p>Subscribe to the newsletter for more posts like this one, "
                        "every week, free.</p></div><main><article class=\"post\"><h1>"
                      + title + "</h1>";
    for (const QByteArray& paragraph : paragraphs)
        page += "<p>" + paragraph + "</p>";
    page += "</article></main><footer><p>Copyright 2026, all rights reserved, by the writer of this blog.</p>"
            "</footer></body></html>";
    return page;
}

} // namespace

QByteArray bookmarkArticle()
{
    return articlePage("Quiet mornings",
                       {"Early mornings are the quietest part of the day, before the town wakes up and the first "
                        "buses start their rounds.",
                        "I walk to the river, watch the herons fish, and think about nothing in particular, which "
                        "turns out to be the best way to think about everything.",
                        "By seven the bakery opens, the spell breaks, and the day begins for real."});
}

// The literal is split after \xe9 in "brûlée" because a hex escape takes in all hex digits that
// follow, and the next letter, e, is one.
QByteArray bookmarkLatin1Article()
{
    // "café", "crème brûlée" and "déjà vu" in ISO Latin-1: not valid UTF-8.
    return articlePage("Caf\xe9 notes",
                       {"The caf\xe9 on the corner serves a cr\xe8me br\xfbl\xe9" "e that tastes of burnt sugar, "
                        "vanilla and long summer evenings.",
                        "Every visit feels like d\xe9j\xe0 vu, in the best way, with the same waiter and the same "
                        "table by the window."});
}

void installBookmarkPages(LocalService& host)
{
    host.route(QStringLiteral("GET"), QStringLiteral("/articles/quiet-mornings"), [](const RecordedRequest&, ServiceState&) {
        return ScriptedAnswer::text(bookmarkArticle(), "text/html; charset=utf-8");
    });
    // The page has no charset of its own in its head, so this header alone tells a reader how to
    // decode the accents.
    host.route(QStringLiteral("GET"), QStringLiteral("/articles/cafe"), [](const RecordedRequest&, ServiceState&) {
        return ScriptedAnswer::text(bookmarkLatin1Article(), "text/html; charset=iso-8859-1");
    });
}

// Micropub's bookmarks: "h=entry" with "bookmark-of" adds a bookmark (its
// "summary" as its text) to the account's list. The state is locked.
ScriptedAnswer newBookmarkAnswer(const RecordedRequest& request, ServiceState& state, const QString& username)
{
    const QString url = request.formValue(QStringLiteral("bookmark-of"));
    if (url.isEmpty()) {
        return ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("invalid_request")},
                                                {QStringLiteral("error_description"), QStringLiteral("The bookmark needs a URL.")}},
                                    400);
    }
    // A reference, so the prepend below changes the state itself; an account without bookmarks
    // gets an empty list here.
    QList<QVariantMap>& bookmarks = state.bookmarks[username];
    // One above the highest id in this account's list: ids 3, 7 and 5 give 8, and an empty list
    // gives 1.
    qint64 id = 1;
    for (const QVariantMap& bookmark : std::as_const(bookmarks))
        id = std::max(id, bookmark.value(QStringLiteral("id")).toLongLong() + 1);
    // Goes in front, which keeps the newest first. The page is not fetched, so the URL stands in
    // as the title.
    bookmarks.prepend(QVariantMap{{QStringLiteral("id"), id},
                                  {QStringLiteral("title"), url},
                                  {QStringLiteral("url"), url},
                                  {QStringLiteral("content_html"), request.formValue(QStringLiteral("summary"))},
                                  {QStringLiteral("tags"), QString()}});
    ScriptedAnswer answer = ScriptedAnswer::json(QVariantMap(), 202);
    answer.headers.append(qMakePair(QByteArray("Location"), QStringLiteral("/posts/%1").arg(id).toUtf8()));
    return answer;
}

bool isNewBookmark(const RecordedRequest& request)
{
    // Looks for the field's name in the raw body, so "h=entry&bookmark-of=" counts too and
    // newBookmarkAnswer can refuse its empty URL with a 400.
    return request.formValue(QStringLiteral("h")) == QLatin1String("entry") && request.body.contains("bookmark-of=");
}

} // namespace ServiceRoutes
