#pragma once

#include <functional>
#include <optional>

#include <QImage>
#include <QVariantMap>
#include <QWidget>

class QPainter;

// One month of the reading calendar as a card: a coloured header with the
// month, the year and the totals over an optional background picture, then a
// row of 144 points per finished book (day, cover, title, author, details). It
// fetches nothing: pictures come through the callback its owner sets, which
// answers from a cache and starts any download behind it.
class QBCalendarMonthView : public QWidget
{
    Q_OBJECT

public:
    using ImageForURL = std::function<QImage(const QString& url)>;

    static constexpr int kHeaderHeight = 116;
    static constexpr int kBookHeight = 144;
    static constexpr int kInset = 16;

    explicit QBCalendarMonthView(QWidget* parent = nullptr);

    const QVariantMap& month() const { return m_month; }
    void setMonth(const QVariantMap& month);
    std::optional<int> selectedBookIndex() const { return m_selectedBookIndex; }
    void setSelectedBookIndex(std::optional<int> index);
    void setImageForURL(ImageForURL imageForURL) { m_imageForURL = std::move(imageForURL); }

    // The book under a point of the view, or none.
    std::optional<int> bookIndexAtPoint(const QPointF& point) const;
    static std::optional<int> bookIndexAtPoint(const QPointF& point, qreal width, int bookCount);

    // 116 points of header and 144 per book.
    static int heightForBookCount(int count) { return kHeaderHeight + kBookHeight * count; }
    // The width of the date column for a view `width` points wide (54 or 76).
    static qreal dateColumnWidth(qreal width);

    // The texts the card shows and the label accessibility reads.
    static QString headerTitle(const QVariantMap& month);
    static QString headerTotals(const QVariantMap& month);
    static QString dayText(const QVariantMap& book);
    static QString detailsText(const QVariantMap& book);
    static QString accessibilityLabel(const QVariantMap& month);

    // Draws the card into `painter` for a view of `size`; `dark` picks the
    // selected row's grey. Book rows wholly outside `exposed` (when given) are skipped.
    void drawMonth(QPainter& painter, const QSizeF& size, bool dark, const QRectF& exposed = QRectF()) const;
    // Fills (crops, never distorts) or fits (centred, corners rounded by 4) a
    // picture into `rect`; dimmed darkens what was drawn. Nothing for a null picture.
    static void drawImage(QPainter& painter, const QImage& image, const QRectF& rect, bool fill, bool dimmed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage imageFor(const QString& url) const;
    // Everything but the card's outline, inside one band of the view.
    void drawSlice(QPainter& painter, const QSizeF& size, bool dark, const QRectF& slice) const;

    QVariantMap m_month;
    std::optional<int> m_selectedBookIndex;
    ImageForURL m_imageForURL;
};
