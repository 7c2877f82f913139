#pragma once

#include <functional>

#include <QImage>
#include <QStyledItemDelegate>

struct QBBookmarkLink;

// Draws one saved link as a row: its thumbnail on the left, then the title (up
// to three lines) and, below it, the shortened address.
class QBBookmarkLinkCell : public QStyledItemDelegate
{
public:
    using LinkOf = std::function<const QBBookmarkLink*(int row)>;
    using ThumbnailOf = std::function<QImage(int row)>;

    static constexpr int kRowHeight = 152;
    static constexpr int kThumbnailSide = 120;
    static constexpr int kLeadingMargin = 16;
    static constexpr int kTopMargin = 12;
    static constexpr int kTitleMaxLines = 3;

    // `thumbnailOf` answers the image a row shows now (null while there is none).
    QBBookmarkLinkCell(LinkOf linkOf, ThumbnailOf thumbnailOf, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QFont titleFont(const QFont& base);
    static QFont urlFont(const QFont& base);

private:
    LinkOf m_linkOf;
    ThumbnailOf m_thumbnailOf;
};
