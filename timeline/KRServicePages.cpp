/*
 * Builds the addresses of the service's pages from ServiceBaseURL() and tells whether a given
 * address belongs to the service. The base is read anew at each call, so builders and checks agree
 * on the same service. Paths are joined in servicePage(); Discover's search builds its address
 * itself to control the encoding.
 */
#include "timeline/KRServicePages.h"

#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/StringExtensions.h"

namespace KRServicePages {

namespace {

QUrl servicePage(const QString& path)
{
    return QUrl(ServiceBaseURL() + path);
}

int effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

} // namespace

QUrl timelineURL()
{
    return servicePage(QStringLiteral("/hybrid/timeline"));
}

QUrl mentionsURL()
{
    return servicePage(QStringLiteral("/hybrid/mentions"));
}

QUrl conversationURL(const QString& postID)
{
    return servicePage(QStringLiteral("/hybrid/conversation/") + kr_urlEncoded(postID));
}

QUrl userPostsURL(const QString& username)
{
    return servicePage(QStringLiteral("/hybrid/posts/") + kr_urlEncoded(username));
}

QUrl topicURL(const QString& topic)
{
    return servicePage(QStringLiteral("/hybrid/discover/") + kr_urlEncoded(topic));
}

QUrl followingURL(const QString& username)
{
    return servicePage(QStringLiteral("/hybrid/users/discover/") + kr_urlEncoded(username));
}

QUrl discoverURL(const QString& topic)
{
    return topic.isEmpty() ? servicePage(QStringLiteral("/hybrid/discover")) : topicURL(topic);
}

QUrl discoverSearchURL(const QString& text)
{
    // Encoded by hand and kept as written: a space is "%20", never "+".
    return QUrl::fromEncoded((ServiceBaseURL() + QStringLiteral("/hybrid/discover/search?q=") + kr_urlEncoded(text)).toUtf8(),
                             QUrl::StrictMode);
}

QString serviceHost()
{
    return QUrl(ServiceBaseURL()).host().toLower();
}

bool isServiceHost(const QUrl& url)
{
    // An address without a host, such as "about:blank", belongs to nobody, even if the service
    // host were empty too.
    return !url.host().isEmpty() && url.host().toLower() == serviceHost();
}

bool isServiceOrigin(const QUrl& url)
{
    const QUrl service(ServiceBaseURL());
    return isServiceHost(url) && url.scheme().toLower() == service.scheme().toLower()
           && effectivePort(url) == effectivePort(service);
}

bool isHybridPage(const QUrl& url)
{
    // The closing slash is part of the test, so "/hybrid" alone does not match.
    return isServiceHost(url) && url.path().startsWith(QLatin1String("/hybrid/"));
}

QString redacted(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

} // namespace KRServicePages
