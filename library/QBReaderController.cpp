#include "library/QBReaderController.h"

#include <QRegularExpression>

#include "timeline/KRServicePages.h"

QString QBReaderController::bookmarkIDForURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return {};
    if (!KRServicePages::isServiceHost(url))
        return {};
    static const QRegularExpression bookmarkPath(QStringLiteral("^/bookmarks/([0-9]+)/?$"));
    // Encoded as sent, so that an escaped "/" or digit never passes for one.
    const QRegularExpressionMatch match = bookmarkPath.match(url.path(QUrl::FullyEncoded));
    return match.hasMatch() ? match.captured(1) : QString();
}
