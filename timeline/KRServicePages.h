#pragma once

#include <QString>
#include <QUrl>

// The service's pages under "/hybrid/" and the checks that tell the service's
// own addresses from everyone else's.
namespace KRServicePages {

// What the signed-in Timeline address carries besides the token.
struct SignInParameters
{
    QString token;        // the account's token; sent percent-encoded
    double width = 0;     // the width in points the page is laid out for
    qlonglong textSize = 0; // the stored "TextSize"; 0 stands for the default
    bool darkMode = false;
};

QUrl timelineURL();
QUrl mentionsURL();
// The overlay pages. The post id, user name or topic goes into the path percent-encoded.
QUrl conversationURL(const QString& postID);
QUrl userPostsURL(const QString& username);
QUrl topicURL(const QString& topic);
QUrl followingURL(const QString& username);
// "/hybrid/signin?token=...". The address holds a secret: never log or show it.
// Without an acceptable service address it carries no token.
QUrl signInURL(const SignInParameters& parameters);
// The font size the pages are asked for: 15 when the stored size is 0 or below.
qlonglong fontSizeForTextSize(qlonglong textSize);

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
