#pragma once

#include <memory>

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// One post, page, draft, scheduled post or reply of the blog. Records are
// shared: opening a post hands the list's own record to the editor, which
// updates its id, address and draft flag when it first saves a draft.
class KRPost
{
public:
    // The service's id, as given (a number or a text); invalid for a new draft.
    QVariant postID;
    QString title;
    QString text;
    QString summary;
    QString url;
    QDateTime postedAt;
    bool isDraft = false;
    bool isReply = false;
    // "default" for posts, "pages" for pages, "" for replies.
    QString channel;
    QStringList categories;
    QVariantList syndication;

    // A record from the "properties" of a Micropub source item, where every
    // value is a list: "uid", "name", "content", "summary", "url", "published"
    // (RFC 3339), "post-status", "category" and "syndication". Neither the
    // channel nor the reply flag is set: the caller knows what it listed.
    static KRPost initFromProperties(const QVariantMap& properties);

    bool isPage() const { return channel == QLatin1String("pages"); }
    // The one-line plain text that rows show: the text rendered without
    // extensions, its tags removed, cut to 300 characters plus "..." when
    // longer, line breaks as spaces; "" when it renders to nothing.
    QString displaySummary() const;
};

using KRPostRef = std::shared_ptr<KRPost>;
Q_DECLARE_METATYPE(KRPostRef)
