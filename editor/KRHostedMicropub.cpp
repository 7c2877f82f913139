/*
 * Builds the key and value maps for requests to the hosted blog and sends nothing itself.
 * createParams() makes a form, whose list keys end in "[]", while updateObject() and
 * replyUpdateObject() make nested objects for JSON with the new values under "replace". Both post
 * builders sort the attachments through mediaOf() and write dates with scheduleDateString().
 */
#include "editor/KRHostedMicropub.h"

#include <QTimeZone>

namespace {

// URLs and alt texts are parallel lists: entry n of one belongs to entry n of the other.
// `imageObjects` holds the same images with each alt text beside its URL.
struct Media
{
    QStringList imageURLs;
    QStringList imageAlts;
    QStringList videoURLs;
    QStringList videoAlts;
    QVariantList imageObjects;
};

Media mediaOf(const QList<KRPhotoRef>& attachments)
{
    Media media;
    for (const KRPhotoRef& photo : attachments) {
        if (!photo)
            continue;
        // A missing alt text still adds an entry; skipping it would shift later texts to the wrong
        // picture.
        const QString alt = photo->altText.isNull() ? QStringLiteral("") : photo->altText;
        if (photo->isVideo) {
            media.videoURLs << photo->publishedURL;
            media.videoAlts << alt;
        } else {
            media.imageURLs << photo->publishedURL;
            media.imageAlts << alt;
            // Only the objects carry the escaped text; the form lists keep it as typed.
            media.imageObjects << QVariantMap{{QStringLiteral("value"), photo->publishedURL},
                                              {QStringLiteral("alt"), KRHostedMicropub::escapedAltText(alt)}};
        }
    }
    return media;
}

QString orEmpty(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

QString KRHostedMicropub::scheduleDateString(const QDateTime& date)
{
    // The fixed "+0000" holds only because the date is turned into UTC first: 14:30 at +02:00 is
    // written as 12:30:00+0000.
    return date.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
           QStringLiteral("+0000");
}

QString KRHostedMicropub::escapedAltText(const QString& text)
{
    QString escaped = text;
    // The ampersand must go first; done last, it would turn the "&lt;" made from "<" into
    // "&amp;lt;".
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return escaped;
}

QVariantMap KRHostedMicropub::createParams(const KRPublishInputs& inputs)
{
    const Media media = mediaOf(inputs.attachments);
    QVariantMap params{
        {QStringLiteral("name"), orEmpty(inputs.title)},
        {QStringLiteral("content"), orEmpty(inputs.text)},
        {QStringLiteral("summary"), orEmpty(inputs.summary)},
        {QStringLiteral("photo[]"), media.imageURLs},
        {QStringLiteral("mp-photo-alt[]"), media.imageAlts},
        {QStringLiteral("video[]"), media.videoURLs},
        {QStringLiteral("mp-video-alt[]"), media.videoAlts},
        {QStringLiteral("mp-destination"), orEmpty(inputs.destination)},
        {QStringLiteral("mp-channel"), orEmpty(inputs.channel)},
        {QStringLiteral("category[]"), inputs.categories},
        {QStringLiteral("post-status"), inputs.status},
    };
    // An empty list writes no pair: "no target" is one empty value.
    if (inputs.services.isEmpty())
        params.insert(QStringLiteral("mp-syndicate-to[]"), QStringLiteral(""));
    else
        params.insert(QStringLiteral("mp-syndicate-to[]"), inputs.services);
    // An invalid date means none was set, and the key is then left out.
    if (inputs.postedAt.isValid())
        params.insert(QStringLiteral("published"), scheduleDateString(inputs.postedAt));
    return params;
}

QVariantMap KRHostedMicropub::updateObject(const KRPublishInputs& inputs, const QString& url)
{
    const Media media = mediaOf(inputs.attachments);
    // Title, text and summary are sent even when empty, so that clearing one in the editor clears
    // it in the post.
    QVariantMap replace{
        {QStringLiteral("name"), orEmpty(inputs.title)},
        {QStringLiteral("content"), orEmpty(inputs.text)},
        {QStringLiteral("summary"), orEmpty(inputs.summary)},
        {QStringLiteral("category"), QVariant(inputs.categories).toList()},
        {QStringLiteral("post-status"), inputs.status},
    };
    // Without images the key is left out, since an empty list here would ask to replace the photos
    // with none. Videos follow the same rule.
    if (!media.imageObjects.isEmpty())
        replace.insert(QStringLiteral("photo"), media.imageObjects);
    if (!media.videoURLs.isEmpty())
        replace.insert(QStringLiteral("video"), QVariant(media.videoURLs).toList());
    if (inputs.postedAt.isValid())
        replace.insert(QStringLiteral("published"), scheduleDateString(inputs.postedAt));
    // As in the form, no target is written as one empty value.
    const QStringList services = inputs.services.isEmpty() ? QStringList{QStringLiteral("")} : inputs.services;
    return {
        {QStringLiteral("action"), QStringLiteral("update")},
        {QStringLiteral("url"), url},
        {QStringLiteral("mp-destination"), orEmpty(inputs.destination)},
        {QStringLiteral("mp-syndicate-to"), QVariant(services).toList()},
        {QStringLiteral("replace"), replace},
    };
}

QVariantMap KRHostedMicropub::replyUpdateObject(const QString& url, const QString& text)
{
    // Only "content" is replaced, so the reply's other properties are not mentioned.
    return {
        {QStringLiteral("action"), QStringLiteral("update")},
        {QStringLiteral("url"), url},
        {QStringLiteral("replace"), QVariantMap{{QStringLiteral("content"), text}}},
    };
}
