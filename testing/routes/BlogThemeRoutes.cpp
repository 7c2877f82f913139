/*
 * Serves fixed HTML pages that act as blogs with different markup, so code that looks for a blog's
 * newest post can be tried on each shape. installBlogThemeRoutes pairs each path with one of the
 * page constants through servePage, which registers a GET handler on the host. The handler builds
 * its answer with page() and reads nothing from the request or the service state, so repeated
 * requests get the same page.
 */
#include "testing/LocalService.h"
#include "testing/routes/BlogThemeRoutes.h"

namespace ServiceRoutes {

namespace {

ScriptedAnswer page(const char* html, int status = 200)
{
    return ScriptedAnswer::text(QByteArray(html), "text/html; charset=utf-8", status);
}

void servePage(LocalService& host, const QString& path, const char* html, int status = 200)
{
    // route takes a pattern, so the path is escaped; otherwise the dot in "newest.html" would
    // match any character. The handler keeps just the pointer, so html must outlive the host's
    // routes, as the string literals here do.
    host.route(QStringLiteral("GET"), QRegularExpression::escape(path),
               [html, status](const RecordedRequest&, ServiceState&) { return page(html, status); });
}

const char* const kHEntryHome = R"HTML(<!DOCTYPE html>
<html><head><title>Ann's blog</title><link rel="stylesheet" href="/themes/h-entry/style.css"></head>
<body><header><a href="/themes/h-entry/">Ann's blog</a></header>
<div class="post h-entry"><div class="e-content"><p>Newest post.</p></div>
<a class="u-url" href="/themes/h-entry/2026/12/17/newest.html">Dec 17</a></div>
<div class="post h-entry"><a class="u-url" href="/themes/h-entry/2026/12/01/older.html">Dec 1</a></div>
</body></html>)HTML";

// The title shows whether scripts ran: it stays "Newest post" unless the script or the onload
// handler changes it. The icon's address is relative, so it resolves against the post's own
// folder, unlike the stylesheet's.
const char* const kHEntryPost = R"HTML(<!DOCTYPE html>
<html><head><title>Newest post</title>
<link rel="stylesheet" href="/themes/h-entry/style.css">
<link rel="icon" href="favicon.png">
<script>document.title = "script ran";</script>
</head>
<body onload="document.title = 'onload ran'"><header class="site">Ann's blog</header>
<article class="h-entry" onclick="alert(1)"><h1 class="p-name">Newest post</h1>
<div class="e-content"><p>Old words.</p></div></article>
<footer>Made with care</footer></body></html>)HTML";

// The first article's link holds no date, so taking the first "u-url" on the page leads to
// undated.html, a path that gets no route here, and not to the newest post.
const char* const kArticleHome = R"HTML(<!DOCTYPE html>
<html><head><title>Articles</title></head><body>
<article><p>A note without a permalink.</p><a class="u-url" href="/themes/article/undated.html">link</a></article>
<article><p>Newest.</p><a class="u-url" href="/themes/article/newest.html"><time class="dt-published">Dec 17</time></a></article>
</body></html>)HTML";

const char* const kArticlePost = R"HTML(<!DOCTYPE html>
<html><head><title>Newest</title><link rel="stylesheet" href="/themes/article/site.css"></head><body>
<main><article><p>Old words.</p><a class="u-url" href="/themes/article/newest.html"><time class="dt-published">Dec 17</time></a></article></main>
</body></html>)HTML";

const char* const kNoEntryHome = R"HTML(<!DOCTYPE html>
<html><head><title>Plain</title></head><body><p>Nothing marked up here.</p></body></html>)HTML";

const char* const kNoPermalinkHome = R"HTML(<!DOCTYPE html>
<html><head><title>Half</title></head><body><div class="h-entry"><p>No link.</p></div></body></html>)HTML";

const char* const kLostEntryHome = R"HTML(<!DOCTYPE html>
<html><head><title>Lost</title></head><body>
<div class="h-entry"><a class="u-url" href="/themes/lost-entry/gone.html">Gone</a></div></body></html>)HTML";

const char* const kNotFound = R"HTML(<!DOCTYPE html><html><head><title>Not Found</title></head><body><h1>Not Found</h1></body></html>)HTML";

} // namespace

void installBlogThemeRoutes(LocalService& host)
{
    servePage(host, QStringLiteral("/themes/h-entry/"), kHEntryHome);
    servePage(host, QStringLiteral("/themes/h-entry/2026/12/17/newest.html"), kHEntryPost);
    servePage(host, QStringLiteral("/themes/article/"), kArticleHome);
    servePage(host, QStringLiteral("/themes/article/newest.html"), kArticlePost);
    servePage(host, QStringLiteral("/themes/no-entry/"), kNoEntryHome);
    servePage(host, QStringLiteral("/themes/no-permalink/"), kNoPermalinkHome);
    servePage(host, QStringLiteral("/themes/lost-entry/"), kLostEntryHome);
    // The 404 comes with a complete HTML page, so the status, not a missing body, tells that the
    // entry is gone.
    servePage(host, QStringLiteral("/themes/lost-entry/gone.html"), kNotFound, 404);
}

} // namespace ServiceRoutes
