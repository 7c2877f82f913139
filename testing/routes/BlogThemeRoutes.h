#pragma once

class LocalService;

namespace ServiceRoutes {

// On the host that stands for the rest of the web: blogs whose themes the live
// preview copies. "/themes/h-entry/" marks its newest post "h-entry" with a
// "u-url" permalink, whose page has head links beginning with "/", a script and
// an "onclick"; "/themes/article/" has only "article" elements, the newest with a
// "u-url" link holding a "dt-published" date; "/themes/no-entry/" has neither;
// "/themes/no-permalink/" has an "h-entry" without a permalink;
// "/themes/lost-entry/" links an entry page that is not there (404).
void installBlogThemeRoutes(LocalService& host);

} // namespace ServiceRoutes
