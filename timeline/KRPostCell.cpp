/*
 * Turns a post record into a painted list row. A Row of plain values is built first from the
 * record, the search and the time, and geometryFor then places its parts. Both sizeHint and paint
 * take this path, so that the measured height fits what is drawn. Summaries and photo addresses
 * are cached per record in m_derived. Painting a photo that has no image yet starts its download,
 * and thumbnailLoaded then tells the list's owner to paint again, when the image is found in
 * m_thumbnails.
 */
#include "timeline/KRPostCell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QTextLayout>

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/HtmlTree.h"
#include "platform/HttpClient.h"
#include "shell/helpers/AppearanceExtensions.h"
#include "shell/helpers/NamedColors.h"
#include "shell/helpers/ServiceURLs.h"
#include "timeline/KRPhotoTile.h"

namespace {

constexpr int kLeft = 16;
constexpr int kTop = 10;
constexpr int kBottom = 10;
constexpr int kTitledTextTop = 35;
constexpr int kUntitledTextTop = 10;
// Room for the strip: a gap of 5 pixels, a thumbnail of 80 and 5 more make 90, so this has to
// change together with kThumbnailSide.
constexpr int kDateTopWithPhotos = 90;
constexpr int kDateTopWithoutPhotos = 5;
constexpr int kPublishedRightDistance = 20;
constexpr int kDraftRightDistance = 40;
constexpr int kScheduledRightDistance = 74;
constexpr int kBubbleHeight = 18;
constexpr qreal kBubbleRadius = 5;

// The search marks: the find highlight, 80 per cent of the way to white.
const QColor kSearchHighlight(255, 255, 204);

// Where the parts of a row go, for a row `width` wide.
struct Geometry
{
    QRect title;
    QRect summary;
    QRect strip;
    QRect date;
    QRect bubble;
    int height = 0;
};

QFont titleFont(const QFont& base)
{
    QFont font = base;
    font.setBold(true);
    return font;
}

QFont dateFont(const QFont& base)
{
    QFont font = base;
    // A font sized in pixels reports a point size of -1, which cannot be scaled; such a font gets
    // 10 points instead.
    font.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() * 0.85 : 10);
    return font;
}

// The summary laid out to `width`, with the row's marks; `selectedOrDark`
// darkens the text of the search marks so that it reads on the highlight.
void layoutSummary(QTextLayout& layout, const KRPostCell::Row& row, int width, const QPalette& palette,
                   bool selectedOrDark)
{
    QList<QTextLayout::FormatRange> formats;
    for (const auto& [start, length] : row.searchMatches) {
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = length;
        range.format.setBackground(kSearchHighlight);
        if (selectedOrDark)
            range.format.setForeground(Qt::black);
        formats << range;
    }
    if (row.replyNamesLength > 0) {
        QTextLayout::FormatRange range;
        range.start = 0;
        range.length = row.replyNamesLength;
        range.format.setForeground(palette.color(QPalette::PlaceholderText));
        formats << range;
    }
    layout.setText(row.summary);
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A very narrow view can make the width zero or negative; one pixel is the least a line is
        // given.
        line.setLineWidth(qMax(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

// Title and summary sit at fixed distances from the top; strip and date hang below the summary. In
// an untitled row without photos, a summary 17 high and a date 14 high give a summary from 10 to
// 27, a date from 32 to 46 and a height of 56. With a title and photos the summary starts at 35,
// the strip at 57 and the date at 142, for a height of 166.
Geometry geometryFor(const KRPostCell::Row& row, const QRect& rect, const QFont& font, int summaryHeight)
{
    Geometry g;
    const int width = rect.width();
    const QFontMetrics titleMetrics(titleFont(font));
    const QFontMetrics dateMetrics(dateFont(font));
    g.title = QRect(rect.left() + kLeft, rect.top() + kTop, width - kLeft - row.textRightDistance,
                    row.title.isEmpty() ? 0 : titleMetrics.height());
    g.summary = QRect(rect.left() + kLeft, rect.top() + row.textTopDistance, width - kLeft - row.textRightDistance,
                      summaryHeight);
    const int summaryBottom = g.summary.bottom() + 1;
    if (!row.photoURLs.isEmpty())
        g.strip = QRect(rect.left() + kLeft, summaryBottom + kDateTopWithoutPhotos, width - 2 * kLeft,
                        KRPostCell::kThumbnailSide);
    g.date = QRect(rect.left() + kLeft, summaryBottom + row.dateTopDistance, width - 2 * kLeft,
                   row.dateText.isEmpty() ? 0 : dateMetrics.height());
    if (row.bubble != KRPostCell::Row::Bubble::None)
        g.bubble = QRect(rect.right() - kLeft + 1 - row.bubbleWidth, rect.top() + kTop, row.bubbleWidth, kBubbleHeight);
    // An undated row has a date rect of height 0 that still keeps its distance from the summary,
    // so the strip stays inside the row.
    g.height = (g.date.bottom() + 1 - rect.top()) + kBottom;
    return g;
}

int summaryWidth(const KRPostCell::Row& row, int width)
{
    return width - kLeft - row.textRightDistance;
}

} // namespace

KRPostCell::KRPostCell(QObject* parent) : QStyledItemDelegate(parent) {}

KRPostCell::Row KRPostCell::setupWithPost(const KRPost& post, bool skipPhotos, const QString& search,
                                          const QDateTime& now)
{
    return setupWithPost(post, post.displaySummary(), skipPhotos ? QStringList() : photoURLsInText(post.text), search,
                         now);
}

QList<QPair<int, int>> KRPostCell::searchMatches(const QString& text, const QString& search)
{
    // The search text as typed, as the list filters by it: a full stop or a
    // parenthesis is itself, never a pattern.
    QList<QPair<int, int>> matches;
    if (search.isEmpty())
        return matches;
    // The next look starts behind the match, so matches do not overlap: "aa" in "aaa" gives only
    // (0, 2). An empty search would never move on, which is why it returns early above.
    for (qsizetype at = text.indexOf(search, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(search, at + search.size(), Qt::CaseInsensitive))
        matches.append({int(at), int(search.size())});
    return matches;
}

KRPostCell::Row KRPostCell::setupWithPost(const KRPost& post, const QString& summary, const QStringList& photoURLs,
                                          const QString& search, const QDateTime& now)
{
    Row row;
    row.title = post.title;
    row.summary = summary;
    if (!search.isEmpty()) {
        row.searchMatches = searchMatches(row.summary, search);
    } else if (row.summary.startsWith(QLatin1Char('@'))) {
        // Takes letters, digits, "_", "@" and "." and stops at the first other character, so "@ann
        // hello" dims 4 characters. Without a match the captured length is 0, which dims nothing.
        static const QRegularExpression names(QStringLiteral("^@[A-Za-z0-9_@.]+"));
        row.replyNamesLength = int(names.match(row.summary).capturedLength());
    }
    if (post.postedAt.isValid())
        row.dateText = QLocale().toString(post.postedAt.toLocalTime(), QLocale::ShortFormat);

    // A record dated exactly now is not scheduled, and neither is one without a date.
    const bool scheduled = post.postedAt.isValid() && post.postedAt > now;
    // The draft test comes first, so a draft with a future date shows "draft", not "scheduled".
    if (post.isDraft) {
        row.bubble = Row::Bubble::Draft;
        row.bubbleText = QStringLiteral("draft");
        row.bubbleColor = QColor(191, 191, 191, 128);
        row.bubbleWidth = kDraftBubbleWidth;
        row.textRightDistance = kDraftRightDistance;
    } else if (scheduled) {
        row.bubble = Row::Bubble::Scheduled;
        row.bubbleText = QStringLiteral("scheduled");
        row.bubbleColor = QColor(40, 205, 65, 64);
        row.bubbleWidth = kScheduledBubbleWidth;
        row.textRightDistance = kScheduledRightDistance;
    } else {
        row.textRightDistance = kPublishedRightDistance;
    }
    row.textTopDistance = row.title.isEmpty() ? kUntitledTextTop : kTitledTextTop;
    row.photoURLs = photoURLs;
    row.dateTopDistance = row.photoURLs.isEmpty() ? kDateTopWithoutPhotos : kDateTopWithPhotos;
    return row;
}

QStringList KRPostCell::photoURLsInText(const QString& html)
{
    QStringList urls;
    const auto tree = HtmlTree::parse(html);
    if (!tree)
        return urls;
    const HtmlTreeNode body = tree->body();
    for (const HtmlTreeNode& image : body.elementsByTagName(QStringLiteral("img")))
        urls << image.attribute(QStringLiteral("src"));
    for (const HtmlTreeNode& video : body.elementsByTagName(QStringLiteral("video"))) {
        const QString poster = video.attribute(QStringLiteral("poster"));
        if (!poster.isEmpty())
            urls << poster;
    }
    return urls;
}

QString KRPostCell::thumbnailURL(const QString& photoURL)
{
    return ServiceCDNBaseURL() + QStringLiteral("/photos/200/") + photoURL;
}

// Finds the cached entry of a record or makes one. A changed text changes the hash, and the new
// entry then replaces the old one under the same key, dropping its measured height too. The
// reference points into m_derived, where a later insertion can move entries, so it must be used
// before another record is asked for.
KRPostCell::Derived& KRPostCell::derivedFor(const KRPostRef& post) const
{
    const size_t textHash = qHash(post->text);
    auto it = m_derived.find(post.get());
    // The address of a record gone is reused by another: the weak pointer tells them apart.
    if (it != m_derived.end() && it->record.lock() == post && it->textHash == textHash)
        return *it;
    // Entries are swept only once the hash has grown past 4096, and just those whose record is
    // gone, so a list with more live records than that keeps them all.
    if (m_derived.size() > 4096) {
        m_derived.removeIf([](const auto& entry) { return entry.value().record.expired(); });
    }
    // The measured width of -1 marks the height as not worked out yet, so the next sizeHint lays
    // the summary out.
    Derived derived{post, textHash, post->displaySummary(), photoURLsInText(post->text), -1, QFont(), 0};
    return *m_derived.insert(post.get(), std::move(derived));
}

KRPostCell::Row KRPostCell::rowFor(const QModelIndex& index) const
{
    // An index without a record gives an empty Row. The time is read anew on each call, so a
    // scheduled post loses its bubble at the first paint after its date has passed.
    const auto post = index.data(PostRole).value<KRPostRef>();
    if (!post)
        return {};
    const Derived& derived = derivedFor(post);
    return setupWithPost(*post, derived.summary, m_skipPhotos ? QStringList() : derived.photoURLs, m_search,
                         Clock::current().now());
}

QSize KRPostCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto post = index.data(PostRole).value<KRPostRef>();
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = view ? view->viewport()->width() : qMax(option.rect.width(), 300);
    if (!post)
        return {width, 0};
    // Marks do not change the height: rows are measured without the search, and
    // a summary is laid out again only for another width or font.
    Derived& derived = derivedFor(post);
    const Row row = setupWithPost(*post, derived.summary, m_skipPhotos ? QStringList() : derived.photoURLs, QString(),
                                  Clock::current().now());
    const int textWidth = summaryWidth(row, width);
    // The text width also depends on the bubble: in a view 400 wide a published row has 364 pixels
    // and a scheduled one 310, so a row whose state changes is measured again.
    if (derived.measuredWidth != textWidth || derived.measuredFont != option.font) {
        QTextLayout layout;
        layout.setFont(option.font);
        layoutSummary(layout, row, textWidth, option.palette, false);
        derived.measuredWidth = textWidth;
        derived.measuredFont = option.font;
        // Rounded up as in paint, so that both put the date at the same distance.
        derived.summaryHeight = qCeil(layout.boundingRect().height());
    }
    const Geometry g = geometryFor(row, QRect(0, 0, width, 0), option.font, derived.summaryHeight);
    return {width, g.height};
}

// Draws the background first and the bubble last. The summary is laid out afresh instead of
// relying on the cached height, because the layout itself is drawn and carries the marks and
// colours of this paint.
void KRPostCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Row row = rowFor(index);
    const bool selected = option.state & QStyle::State_Selected;
    // The list has the focus in the active window.
    const bool focused = (option.state & QStyle::State_Active) && option.widget && option.widget->hasFocus();
    const bool dark = kr_isDarkMode(option.palette);
    painter->save();

    // A selection shows in the system's colour only while the list has the focus.
    if (selected) {
        const QColor fill = focused ? option.palette.color(QPalette::Active, QPalette::Highlight)
                                    : qb_namedColor(QStringLiteral("color_row_unfocused_selection"), dark);
        painter->fillRect(option.rect, fill);
    }
    const QColor text = selected && focused ? option.palette.color(QPalette::Active, QPalette::HighlightedText)
                                            : option.palette.color(QPalette::Text);

    QTextLayout layout;
    layout.setFont(option.font);
    layoutSummary(layout, row, summaryWidth(row, option.rect.width()), option.palette, selected || dark);
    const Geometry g = geometryFor(row, option.rect, option.font, qCeil(layout.boundingRect().height()));

    if (!row.title.isEmpty()) {
        painter->setFont(titleFont(option.font));
        painter->setPen(text);
        painter->drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(painter->font()).elidedText(row.title, Qt::ElideRight, g.title.width()));
    }
    painter->setFont(option.font);
    painter->setPen(text);
    layout.draw(painter, g.summary.topLeft());

    if (!g.strip.isEmpty()) {
        int x = g.strip.left();
        for (const QString& url : row.photoURLs) {
            // Only whole thumbnails are drawn: a row 300 wide leaves 268 pixels, where three fit
            // (three times 80 and two gaps of 5 make 250) and a fourth would need 335. Photos left
            // out here are not downloaded either.
            if (x + kThumbnailSide > g.strip.right() + 1)
                break;
            const QRect cell(x, g.strip.top(), kThumbnailSide, kThumbnailSide);
            // Drawn as the uploads grid draws its items, without their menu.
            KRPhotoTile tile;
            tile.image = thumbnail(url);
            tile.paint(painter, QRectF(cell), option.palette);
            if (tile.image.isNull())
                loadThumbnail(url);
            x += kThumbnailSide + kThumbnailSpacing;
        }
    }

    if (!row.dateText.isEmpty()) {
        painter->setFont(dateFont(option.font));
        painter->setPen(qb_namedColor(selected && focused ? QStringLiteral("color_date_text_selected")
                                                          : QStringLiteral("color_date_text"),
                                      dark));
        painter->drawText(g.date, Qt::AlignLeft | Qt::AlignVCenter, row.dateText);
    }

    if (!g.bubble.isEmpty()) {
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(g.bubble, kBubbleRadius, kBubbleRadius);
        painter->fillPath(path, row.bubbleColor);
        painter->setFont(dateFont(option.font));
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(g.bubble, Qt::AlignCenter, row.bubbleText);
    }
    painter->restore();
}

void KRPostCell::loadThumbnail(const QString& photoURL) const
{
    // Only web addresses go to the resizer, each once at a time, and one that
    // failed is not asked for again on every paint.
    const QUrl url(photoURL);
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || m_loading.contains(photoURL)
        || m_failed.contains(photoURL))
        return;
    m_loading.insert(photoURL);
    // The answer may come after the delegate is gone, and the guarded pointer then reads null. The
    // const_cast is needed because the answer fills members that are not mutable and emits a
    // signal.
    QPointer<KRPostCell> self(const_cast<KRPostCell*>(this));
    HttpClient::shared().execute(HttpRequest(QStringLiteral("GET"), thumbnailURL(photoURL)),
                                 [self, photoURL](const HttpResponse& response) {
                                     // A failed request and an answer that holds no image both end
                                     // as a null image, the one sign of failure used below.
                                     const QImage image = response.succeeded() ? response.parsed.value<QImage>() : QImage();
                                     // Members and signal are touched only in the block given to
                                     // Dispatch::main, and self is tested inside it because the
                                     // delegate could go in between.
                                     Dispatch::main([self, photoURL, image] {
                                         if (!self)
                                             return;
                                         self->m_loading.remove(photoURL);
                                         if (image.isNull()) {
                                             // Nothing takes an address out of this set again, so
                                             // a failed photo stays without its picture until a
                                             // new delegate is made.
                                             self->m_failed.insert(photoURL);
                                             return;
                                         }
                                         self->m_thumbnails.insert(photoURL, image);
                                         emit self->thumbnailLoaded(photoURL);
                                     });
                                 });
}
