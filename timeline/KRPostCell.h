#pragma once

#include <memory>

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QStyledItemDelegate>

#include "shell/records/KRPost.h"

// The row of every list of posts, painted: the title, the one-line summary
// (with the matches of a search marked, and the leading @-names of a reply
// dimmed), the date, a "draft" or "scheduled" bubble and a strip of the photos
// found in the post's text. Each index of the list carries its record (a
// KRPostRef) under PostRole. Thumbnails come from the service's image resizer
// and are kept by address for the life of the delegate.
class KRPostCell : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int PostRole = Qt::UserRole + 1;

    // What a row shows of its record; distances in pixels, as the row lays them out.
    struct Row
    {
        enum class Bubble { None, Draft, Scheduled };

        QString title;
        QString summary;
        // Ranges of the summary (start, length) that match the search.
        QList<QPair<int, int>> searchMatches;
        // The leading @-names of a reply, dimmed; 0 for none.
        int replyNamesLength = 0;
        // Empty when the record has no date.
        QString dateText;
        Bubble bubble = Bubble::None;
        QString bubbleText;
        QColor bubbleColor;
        int bubbleWidth = 0;
        // Room kept on the right of the summary, for the bubble.
        int textRightDistance = 20;
        // The summary's distance from the top: it moves up when there is no title.
        int textTopDistance = 10;
        // The date's distance below the summary: room for the strip when there are photos.
        int dateTopDistance = 5;
        // Photo addresses: the sources of the images, then the posters of the videos.
        QStringList photoURLs;
    };

    explicit KRPostCell(QObject* parent = nullptr);

    // What a row for `post` shows; `search`, when not empty, is marked wherever
    // it occurs in the summary, ignoring case. `now` decides between published
    // and scheduled.
    static Row setupWithPost(const KRPost& post, bool skipPhotos, const QString& search, const QDateTime& now);
    // The same from the record's summary and photo addresses worked out before.
    static Row setupWithPost(const KRPost& post, const QString& summary, const QStringList& photoURLs,
                             const QString& search, const QDateTime& now);
    // The occurrences of `search` in `text`, ignoring case, as (start, length).
    static QList<QPair<int, int>> searchMatches(const QString& text, const QString& search);
    // The photos of a post's HTML, in the order the strip shows them.
    static QStringList photoURLsInText(const QString& html);
    // Where a photo's thumbnail comes from.
    static QString thumbnailURL(const QString& photoURL);

    // The search every row marks; rows are painted again.
    void setSearch(const QString& search) { m_search = search; }
    QString search() const { return m_search; }
    // Lists that show no photos (an archive being imported) skip the strip.
    void setSkipPhotos(bool skip) { m_skipPhotos = skip; }

    // A thumbnail already loaded for a photo address; null when not (yet).
    QImage thumbnail(const QString& photoURL) const { return m_thumbnails.value(photoURL); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int kThumbnailSide = 80;
    static constexpr int kThumbnailSpacing = 5;
    static constexpr int kDraftBubbleWidth = 28;
    static constexpr int kScheduledBubbleWidth = 62;

signals:
    // A thumbnail arrived: the rows showing it are painted again.
    void thumbnailLoaded(const QString& photoURL);

private:
    Row rowFor(const QModelIndex& index) const;
    void loadThumbnail(const QString& photoURL) const;

    // A record's summary and photos, worked out once per record and text rather
    // than on every paint and measure.
    struct Derived
    {
        std::weak_ptr<KRPost> record;
        size_t textHash = 0;
        QString summary;
        QStringList photoURLs;
        // The height of the summary last laid out, and the width and font it was laid out for.
        int measuredWidth = -1;
        QFont measuredFont;
        int summaryHeight = 0;
    };
    Derived& derivedFor(const KRPostRef& post) const;

    QString m_search;
    bool m_skipPhotos = false;
    mutable QHash<const KRPost*, Derived> m_derived;
    QHash<QString, QImage> m_thumbnails;
    // Asked for and not answered yet; asked for and failed.
    mutable QSet<QString> m_loading;
    QSet<QString> m_failed;
};
