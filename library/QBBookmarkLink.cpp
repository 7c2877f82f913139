/*
 * Turns one item of the saved-links list into a link, and that link into the texts a row shows.
 * Values of the wrong type become empty rather than failing, which isListable() then judges.
 */
#include "library/QBBookmarkLink.h"

#include "platform/VariantKinds.h"

QBBookmarkLink QBBookmarkLink::fromDictionary(const QVariantMap& item)
{
    const auto textOf = [](const QVariant& value) {
        return value.typeId() == QMetaType::QString ? value.toString() : QString();
    };
    QBBookmarkLink link;
    const QVariant id = item.value(QStringLiteral("id"));
    // A number becomes its text and a string is taken as it is; anything else gives an empty id.
    link.linkID = VariantKinds::isNumber(id) ? VariantKinds::numberText(id) : textOf(id);
    link.title = textOf(item.value(QStringLiteral("title")));
    link.url = webURL(textOf(item.value(QStringLiteral("url"))));
    const QVariant extension = item.value(QStringLiteral("_quillby"));
    if (extension.typeId() == QMetaType::QVariantMap)
        link.thumbnailURL = webURL(textOf(extension.toMap().value(QStringLiteral("thumbnail_url"))));
    return link;
}

QUrl QBBookmarkLink::webURL(const QString& text)
{
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    // "example.com/a" has neither scheme nor host here, so it is refused.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

QString QBBookmarkLink::displayTitle() const
{
    return title.isEmpty() ? url.host() : title;
}

QString QBBookmarkLink::displayURL() const
{
    QString text = url.toString(QUrl::FullyEncoded);
    const int schemeEnd = text.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0)
        text = text.mid(schemeEnd + 3);
    if (url.path() == QLatin1String("/") && !url.hasQuery() && !url.hasFragment() && text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}
