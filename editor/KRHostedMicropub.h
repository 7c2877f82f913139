#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "editor/KRPhoto.h"

// What a send of the editor carries to the hosted blog.
struct KRPublishInputs
{
    QString text;
    QString title;
    QString summary;
    QString destination;
    // "published" or "draft".
    QString status;
    QString channel;
    QStringList categories;
    QStringList services;
    // Set for a scheduled post.
    QDateTime postedAt;
    QList<KRPhotoRef> attachments;
};

// The Micropub requests that create and change posts, pages, drafts and
// replies on the hosted blog.
namespace KRHostedMicropub {

// "yyyy-MM-ddTHH:mm:ss+0000": the moment in UTC.
QString scheduleDateString(const QDateTime& date);
// An alt text as an update carries it: &, ", < and > as character references.
QString escapedAltText(const QString& text);
// The form of a new post, page or draft.
QVariantMap createParams(const KRPublishInputs& inputs);
// The JSON update of the post at `url`.
QVariantMap updateObject(const KRPublishInputs& inputs, const QString& url);
// The JSON update of a reply's text.
QVariantMap replyUpdateObject(const QString& url, const QString& text);

} // namespace KRHostedMicropub
