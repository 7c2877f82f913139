#pragma once

#include <functional>

#include <QDateTime>
#include <QString>

#include "testing/RecordedRequest.h"
#include "testing/ScriptedAnswer.h"
#include "testing/ServiceState.h"

class LocalService;

// The routes of the local Quillby service, one install function per area.
// Each area lives in its own file under testing/routes/.
namespace ServiceRoutes {

void installAll(LocalService& service);

void installAccountRoutes(LocalService& service);
void installStatsRoutes(LocalService& service);
void installUsersRoutes(LocalService& service);
void installBookmarksRoutes(LocalService& service);
void installHybridRoutes(LocalService& service);
void installOverlayRoutes(LocalService& service);
void installPostsCheckRoutes(LocalService& service);
void installBlogSourceRoutes(LocalService& service);
// One page of a listing by the request's "limit" and "offset", as the service pages its sources.
QVariantList page(const QList<QVariantMap>& all, const RecordedRequest& request);
// The media library: its listing, the collections channel, the resizer and the CDN.
void installUploadsRoutes(LocalService& service);
void installDiscoverRoutes(LocalService& service);
void installRepliesRoutes(LocalService& service);
void installMicropubRoutes(LocalService& service);
void installBooksRoutes(LocalService& service);
void installNotesRoutes(LocalService& service);
void installWorkRoutes(LocalService& service);
// Micropub's new bookmark ("h=entry" with "bookmark-of"), answered with the state locked.
bool isNewBookmark(const RecordedRequest& request);
ScriptedAnswer newBookmarkAnswer(const RecordedRequest& request, ServiceState& state, const QString& username);
// On the host that stands for the rest of the web: pages to bookmark, an
// article in UTF-8 ("/articles/quiet-mornings") and one in ISO Latin-1
// ("/articles/cafe"), each among navigation, a sidebar, scripts and a footer.
void installBookmarkPages(LocalService& host);
QByteArray bookmarkArticle();
QByteArray bookmarkLatin1Article();
// A picture of one colour per name, as PNG: a test can tell two apart.
QByteArray picturePNG(const QString& name, int width = 240, int height = 160);
// Shelves (one of them "loans"), books, goals and a catalogue for `username`.
void installSampleBooks(ServiceState& state, const QString& username);
void installMoviesRoutes(LocalService& service);
// Movies and shows, with seasons and episodes, and three discover entries; posters
// and avatars on `imageBase` (the other host) when it is given.
void installSampleMovies(ServiceState& state, const QString& imageBase = {});
// Four months of finished books for `username`, their covers and backgrounds
// on `imageBase` (the other host, "/thumbnails/<name>.png") when it is given.
void installSampleCalendar(ServiceState& state, const QString& username, const QString& imageBase = {});
// On the host that stands for the rest of the web: "/thumbnails/<name>.png", a
// square picture of one colour per name.
void installThumbnailRoutes(LocalService& host);
// Bookmarks, highlights and saved links for `username`; the links' thumbnails are
// on `thumbnailBase` (the other host) when it is given.
void installSampleBookmarks(ServiceState& state, const QString& username, const QString& thumbnailBase = {});

// A handler that answers for the account of the request's token, with the state
// locked; 401 without a known token.
using AccountHandler = std::function<ScriptedAnswer(const RecordedRequest&, ServiceState&, const QString& username)>;
std::function<ScriptedAnswer(const RecordedRequest&, ServiceState&)> forAccount(AccountHandler handler);
// A JSON write of Micropub's "collections" channel (creation with "properties"
// {"name"}, "action" "update" with "add" or "delete" {"photo"}, "action"
// "delete"), answered with the state locked.
ScriptedAnswer collectionsChannelAnswer(const QVariantMap& body, const RecordedRequest& request, ServiceState& state);
// "/users/logs" and "/users/logs/errors": the account's publishing log.
void installLogsRoutes(LocalService& service);
// An entry at the top of `username`'s publishing log, as the service writes one.
void addPublishingLog(ServiceState& state, const QString& username, const QDateTime& date, const QString& message,
                      bool isError = false);
void installMicropubRoutes(LocalService& service);
// The "uid" of the next post (or page) of `items`: one above the highest given so
// far, so that a deletion never frees an address for reuse. Called with the lock held.
QString nextBlogItemUID(const QList<QVariantMap>& items);
// "/conversation.js": the conversation of a post of the blog.
void installPostsRoutes(LocalService& service);
// The media endpoint's pieces of a video ("/micropub/media/append", "/finished").
void installMediaRoutes(LocalService& service);
// A form-encoded POST to "/micropub/media": "action" "delete" or "update" ("alt")
// of the upload at "url". Called with the state locked.
ScriptedAnswer mediaActionAnswer(const RecordedRequest& request, ServiceState& state);
// "q=category": the blog's categories, as names and as records.
void installCategoriesRoutes(LocalService& service);
// The writes of Micropub's "categories" channel, answered with the state locked.
ScriptedAnswer categoriesChannelAnswer(const RecordedRequest& request, ServiceState& state, const QString& username);
// The id of the account's category `name`, given on first use; the name of an id ("" for none).
// Called with the lock held.
qint64 categoryUID(ServiceState& state, const QString& username, const QString& name);
QString categoryNameForUID(ServiceState& state, const QString& username, qint64 uid);
// "/pages/autosave" and the summaries of "/account/posts/<host>/summarize".
void installDraftsRoutes(LocalService& service);
// "/help/blog-archive/": the help site's page about the backups' format.
void installHelpRoutes(LocalService& service);

// The token of a request's "Authorization: Token ..." field; empty without one.
QString tokenOf(const RecordedRequest& request);
// The address of the avatar the service serves for a username.
QString avatarURL(const LocalService& service, const QString& username);
// The answer to a request without a valid token.
ScriptedAnswer notSignedIn();

} // namespace ServiceRoutes
