/*
 * Paints saved links as rows of one fixed height. The delegate keeps no link data: each paint asks
 * two callbacks, by row number, for the link and for its current thumbnail. The style draws the
 * background first, then the image goes into a square on the left, and the title and address are
 * measured as one block before either is drawn.
 */
#include "library/QBBookmarkLinkCell.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include "library/QBBookmarkLink.h"
#include "library/QBWrappedText.h"

namespace {

constexpr qreal kCornerRadius = 5;
constexpr int kTextGap = 16;
constexpr int kTitleToURL = 8;

} // namespace

QBBookmarkLinkCell::QBBookmarkLinkCell(LinkOf linkOf, ThumbnailOf thumbnailOf, QObject* parent)
    : QStyledItemDelegate(parent), m_linkOf(std::move(linkOf)), m_thumbnailOf(std::move(thumbnailOf))
{
}

QFont QBBookmarkLinkCell::titleFont(const QFont& base)
{
    QFont font(base);
    font.setPointSizeF(15);
    font.setBold(true);
    return font;
}

QFont QBBookmarkLinkCell::urlFont(const QFont& base)
{
    QFont font(base);
    font.setPointSizeF(13);
    return font;
}

QSize QBBookmarkLinkCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The height does not depend on the title: the square takes 12 + 120 of the 152 and leaves 20
    // below it.
    return {option.rect.width(), kRowHeight};
}

void QBBookmarkLinkCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Without a link nothing is painted, not even the background.
    const QBBookmarkLink* link = m_linkOf(index.row());
    if (!link)
        return;
    QStyleOptionViewItem background(option);
    initStyleOption(&background, index);
    // initStyleOption() fills in the model's own text, which has no place here as the texts are
    // drawn by hand below.
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    const QRectF square(row.left() + kLeadingMargin, row.top() + kTopMargin, kThumbnailSide, kThumbnailSide);
    const QImage thumbnail = m_thumbnailOf ? m_thumbnailOf(index.row()) : QImage();
    if (!thumbnail.isNull()) {
        // Scaled to fit the square, up or down, keeping its proportions.
        const QSizeF fitted = QSizeF(thumbnail.size()).scaled(square.size(), Qt::KeepAspectRatio);
        // An image of 240 by 120 is fitted to 120 by 60 and so sits 30 below the top of the
        // square.
        const QRectF target(square.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        QPainterPath clip;
        clip.addRoundedRect(target, kCornerRadius, kCornerRadius);
        painter->setClipPath(clip);
        painter->drawImage(target, thumbnail);
        // Left on, the clip would cut away the title and the address.
        painter->setClipping(false);
    }

    // The title and the address, together centred on the row.
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    const qreal textLeft = square.right() + kTextGap;
    // Text starts 16 + 120 + 16 = 152 from the row's left edge; a narrower row still gets a width
    // of 1, not a negative one.
    const qreal textWidth = qMax<qreal>(1, row.right() - kTextGap - textLeft);
    const QFont title = titleFont(option.font);
    const QFont url = urlFont(option.font);
    // Must use the same font, width and line limit as the draw() below, or the address would
    // overlap the title or drift from it.
    const qreal titleHeight = QBWrappedText::height(link->displayTitle(), title, textWidth, kTitleMaxLines);
    const qreal urlHeight = QFontMetricsF(url).height();
    const qreal top = row.top() + (row.height() - (titleHeight + kTitleToURL + urlHeight)) / 2;

    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::WindowText));
    QBWrappedText::draw(*painter, QRectF(textLeft, top, textWidth, titleHeight), link->displayTitle(), title,
                        kTitleMaxLines);
    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(url);
    // Cut in the middle, so that both the host and the end of a long address stay readable.
    const QString shortened = QFontMetricsF(url).elidedText(link->displayURL(), Qt::ElideMiddle, textWidth);
    painter->drawText(QRectF(textLeft, top + titleHeight + kTitleToURL, textWidth, urlHeight),
                      Qt::AlignLeft | Qt::AlignVCenter, shortened);
    painter->restore();
}
