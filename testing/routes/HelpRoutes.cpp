#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

namespace {

// What the help site says about the blog archive, the format of the backups.
const char* const kBlogArchivePage = R"(<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Blog archives (.bar)</title></head>
<body>
<h1>Blog archives (.bar)</h1>
<p>A blog archive holds a whole blog in one file, for a backup or a move to another blog.
It is a zip archive with the extension ".bar" that holds:</p>
<ul>
<li><code>index.html</code>: the posts as a web page (h-feed markup), readable in any browser;</li>
<li><code>feed.json</code>: the posts as a JSON Feed (version 1.1), with their titles, text, dates,
categories and the addresses of their photos;</li>
<li><code>uploads/</code>: the blog's uploaded files, in folders by year, as the posts refer to them.</li>
</ul>
<p>Import one with File, Import Blog Archive. Any zip tool opens it as well.</p>
</body>
</html>
)";

} // namespace

void installHelpRoutes(LocalService& service)
{
    // GET /help/blog-archive/: the help site's page about blog archives (the demo
    // points the program's help address at "/help").
    service.route(QStringLiteral("GET"), QStringLiteral("/help/blog-archive/?"),
                  [](const RecordedRequest&, ServiceState&) {
                      return ScriptedAnswer::text(kBlogArchivePage, "text/html; charset=utf-8");
                  });
}

} // namespace ServiceRoutes
