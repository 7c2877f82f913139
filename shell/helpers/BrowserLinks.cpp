/*
 * Puts both overloads through one check of scheme and host before an address reaches the
 * platform's opener; a refusal is logged and returned as false.
 */
#include "shell/helpers/BrowserLinks.h"

#include <QLoggingCategory>

#include "platform/UrlOpener.h"

Q_LOGGING_CATEGORY(lcBrowserLinks, "quillby.browser")

bool qb_isBrowserAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool qb_openInBrowser(const QUrl& url)
{
    if (!qb_isBrowserAddress(url)) {
        // The scheme only: the rest of an address may carry anything.
        qCInfo(lcBrowserLinks) << "Did not open an address of the scheme" << url.scheme();
        return false;
    }
    return UrlOpener::current().openUrl(url);
}

bool qb_openInBrowser(const QString& address)
{
    // Text without a scheme, such as "example.org", parses as a relative path and is refused.
    return qb_openInBrowser(QUrl(address.trimmed()));
}
