#pragma once

#include <QString>
#include <QUrl>

// The service's pages under "/hybrid/" and the checks that tell the service's
// own addresses from everyone else's.
namespace KRServicePages {

QUrl timelineURL();
QUrl mentionsURL();
// The overlay pages. The post id, user name or topic goes into the path percent-encoded.
QUrl conversationURL(const QString& postID);
QUrl userPostsURL(const QString& username);
QUrl topicURL(const QString& topic);
QUrl followingURL(const QString& username);
// The Discover page: the whole page, or a topic's page when `topic` is not empty.
QUrl discoverURL(const QString& topic = QString());
// Discover's search results for `text`, percent-encoded in the query.
QUrl discoverSearchURL(const QString& text);
// The sign-in addresses are KRSignInAddress's (shell/helpers), which the Preferences use too.

// The host of the service address (lower case).
QString serviceHost();
// The host of `url` is the service's host.
bool isServiceHost(const QUrl& url);
// Scheme, host and port of `url` are the service's: the only pages that may hand
// the program its own commands.
bool isServiceOrigin(const QUrl& url);
// A page of the service under "/hybrid/".
bool isHybridPage(const QUrl& url);
// The address without query and fragment, for diagnostics.
QString redacted(const QUrl& url);

} // namespace KRServicePages
