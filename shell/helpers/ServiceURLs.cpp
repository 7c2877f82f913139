/*
 * Supplies the service, CDN and help addresses. Each getter reads its environment variable once,
 * on its first call, and keeps the checked result, so later changes to the variable have no
 * effect. A non-empty override takes precedence, and setting an empty one brings the configured
 * value back. The mutex guards the overrides, which setters and getters share.
 */
#include "shell/helpers/ServiceURLs.h"

#include <mutex>

#include <QHostAddress>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcServiceURLs, "quillby.service")

namespace {

std::mutex g_mutex;
QString g_baseOverride;
QString g_cdnOverride;
QString g_helpOverride;

QString configured(const char* variable, const QString& fallback)
{
    QString value = qEnvironmentVariable(variable).trimmed();
    if (value.isEmpty())
        return fallback;
    // Paths such as "/hybrid/signin" are appended to the base, so a slash left here would be
    // doubled.
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    if (!ServiceURLs::isAcceptableBase(value)) {
        qCWarning(lcServiceURLs) << variable << "must be an https address, or http on a loopback host; using"
                                 << fallback;
        return fallback;
    }
    return value;
}

} // namespace

namespace ServiceURLs {

bool isAcceptableBase(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // A query or fragment is refused because a path appended to the text would land inside it.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

void overrideBaseURL(const QString& url)
{
    std::lock_guard guard(g_mutex);
    g_baseOverride = url;
}

void overrideCDNBaseURL(const QString& url)
{
    std::lock_guard guard(g_mutex);
    g_cdnOverride = url;
}

void overrideHelpURL(const QString& url)
{
    std::lock_guard guard(g_mutex);
    g_helpOverride = url;
}

} // namespace ServiceURLs

QString ServiceBaseURL()
{
    static const QString value = configured("QUILLBY_SERVICE_URL", QStringLiteral("https://quillby.example"));
    std::lock_guard guard(g_mutex);
    // The result is copied while the lock is still held, so an override set meanwhile cannot
    // disturb it.
    return g_baseOverride.isEmpty() ? value : g_baseOverride;
}

QString ServiceCDNBaseURL()
{
    static const QString value = configured("QUILLBY_CDN_URL", QStringLiteral("https://cdn.quillby.example"));
    std::lock_guard guard(g_mutex);
    return g_cdnOverride.isEmpty() ? value : g_cdnOverride;
}

QString ServiceHelpURL()
{
    static const QString value = configured("QUILLBY_HELP_URL", QStringLiteral("https://help.quillby.example"));
    std::lock_guard guard(g_mutex);
    return g_helpOverride.isEmpty() ? value : g_helpOverride;
}
