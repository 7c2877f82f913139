/*
 * Paints one month's map as a card and tells which book row lies under a point. paintEvent calls
 * drawMonth, which cuts the exposed area into bands, and drawSlice paints the header and the book
 * rows that meet each band. The texts come from static helpers that read the map leniently: a
 * field of the wrong type becomes an empty text or 0. Painting and hit testing rest on the same
 * header and row heights, so the offsets written out in drawSlice must change together with those
 * constants.
 */
#include "library/QBCalendarMonthView.h"

#include <cmath>
#include <limits>

#include <QCache>
#include <QLocale>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>

#include "platform/VariantKinds.h"
#include "shell/helpers/AppearanceExtensions.h"
#include "shell/helpers/ColorExtensions.h"

namespace {

const QString kBooks = QStringLiteral("books");

// Gives an empty text for anything but a string, so a number in a text field is left out instead
// of being converted.
QString textValue(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// The whole part of a number above 0; 0 for anything else.
qint64 numberValue(const QVariant& value)
{
    if (!VariantKinds::isNumber(value) || value.typeId() == QMetaType::Bool)
        return 0;
    const double number = value.toDouble();
    // Written as a negation so that NaN, which fails every comparison, also ends as 0.
    if (!(number > 0))
        return 0;
    // Converting a double beyond the range of qint64 is undefined, so values from 9.0e18, a little
    // under the maximum of about 9.22e18, are clamped first. A value such as 2.7 becomes 2.
    return number >= 9.0e18 ? std::numeric_limits<qint64>::max() : qint64(number);
}

QString monthName(qint64 month, QLocale::FormatType format)
{
    // Checked before the narrowing to int, where 4294967297 would turn into 1 and pass for
    // January.
    if (month < 1 || month > 12)
        return QString();
    return QLocale().monthName(int(month), format);
}

QFont systemFont(int size, bool bold = false)
{
    QFont font;
    font.setPixelSize(size);
    font.setBold(bold);
    return font;
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

void drawText(QPainter& painter, const QString& text, const QRectF& rect, const QFont& font, const QColor& color,
              Qt::Alignment alignment)
{
    if (text.isEmpty() || rect.width() <= 0)
        return;
    painter.setFont(font);
    painter.setPen(color);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, int(alignment | Qt::AlignTop | Qt::TextSingleLine), shown);
}

} // namespace

QBCalendarMonthView::QBCalendarMonthView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Month"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void QBCalendarMonthView::setMonth(const QVariantMap& month)
{
    // The selected index is left alone, so an owner that reuses the view for another month has to
    // set it as well.
    m_month = month;
    setAccessibleName(accessibilityLabel(month));
    update();
}

void QBCalendarMonthView::setSelectedBookIndex(std::optional<int> index)
{
    if (m_selectedBookIndex == index)
        return;
    m_selectedBookIndex = index;
    update();
}

qreal QBCalendarMonthView::dateColumnWidth(qreal width)
{
    // The limit applies to the card, not the view: a view 481 wide has a card of 449 and gets 54,
    // one of 482 gets 76.
    const qreal cardWidth = std::max<qreal>(width - 2 * kInset, 1);
    return cardWidth < 450 ? 54 : 76;
}

std::optional<int> QBCalendarMonthView::bookIndexAtPoint(const QPointF& point) const
{
    return bookIndexAtPoint(point, width(), int(m_month.value(kBooks).toList().size()));
}

std::optional<int> QBCalendarMonthView::bookIndexAtPoint(const QPointF& point, qreal width, int bookCount)
{
    if (point.x() < kInset || point.x() >= width - kInset || point.y() < kHeaderHeight)
        return std::nullopt;
    // Stays a double until it is known to be below bookCount, so a distant point cannot overflow
    // the int. With y = 300, (300 - 116) / 144 is about 1.28, which is row 1. With no books, row 0
    // already fails the test.
    const double index = std::floor((point.y() - kHeaderHeight) / kBookHeight);
    if (index >= bookCount)
        return std::nullopt;
    return int(index);
}

QString QBCalendarMonthView::headerTitle(const QVariantMap& month)
{
    const QString name = monthName(numberValue(month.value(QStringLiteral("month"))), QLocale::LongFormat);
    return QStringLiteral("%1 %2").arg(QLocale().toUpper(name)).arg(numberValue(month.value(QStringLiteral("year"))));
}

QString QBCalendarMonthView::headerTotals(const QVariantMap& month)
{
    const qint64 books = numberValue(month.value(QStringLiteral("book_count")));
    const qint64 pages = numberValue(month.value(QStringLiteral("page_count")));
    return QStringLiteral("%1 %2 · %3 %4")
        .arg(books)
        .arg(books == 1 ? QStringLiteral("book") : QStringLiteral("books"))
        .arg(pages)
        .arg(pages == 1 ? QStringLiteral("page") : QStringLiteral("pages"));
}

QString QBCalendarMonthView::dayText(const QVariantMap& book)
{
    const qint64 day = numberValue(book.value(QStringLiteral("day")));
    return day >= 1 && day <= 31 ? QString::number(day) : QString();
}

QString QBCalendarMonthView::detailsText(const QVariantMap& book)
{
    QStringList parts;
    const QString label = textValue(book.value(QStringLiteral("finished_label")));
    if (!label.isEmpty())
        parts << QStringLiteral("Finished ") + label;
    const qint64 pages = numberValue(book.value(QStringLiteral("page_count")));
    if (pages > 0)
        parts << QStringLiteral("%1 %2").arg(pages).arg(pages == 1 ? QStringLiteral("page") : QStringLiteral("pages"));
    return parts.join(QStringLiteral(" · "));
}

QString QBCalendarMonthView::accessibilityLabel(const QVariantMap& month)
{
    QStringList parts{QStringLiteral("%1 %2")
                          .arg(monthName(numberValue(month.value(QStringLiteral("month"))), QLocale::LongFormat))
                          .arg(numberValue(month.value(QStringLiteral("year"))))};
    for (const QVariant& entry : month.value(kBooks).toList()) {
        const QVariantMap book = entry.toMap();
        // The three texts go in with a single arg call, so a title that holds "%2" is not mistaken
        // for a place to fill.
        parts << QStringLiteral("%1, %2, %3")
                     .arg(textValue(book.value(QStringLiteral("title"))),
                          textValue(book.value(QStringLiteral("author"))), detailsText(book));
    }
    return parts.join(QStringLiteral(". "));
}

QImage QBCalendarMonthView::imageFor(const QString& url) const
{
    if (url.isEmpty() || !m_imageForURL)
        return QImage();
    return m_imageForURL(url);
}

void QBCalendarMonthView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    drawMonth(painter, size(), kr_isDarkMode(palette()), event->rect());
}

void QBCalendarMonthView::drawMonth(QPainter& painter, const QSizeF& size, bool dark, const QRectF& exposed) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal width = std::max<qreal>(size.width() - 2 * kInset, 1);
    const QRectF card(kInset, kInset, width, size.height() - kInset);
    QPainterPath outline;
    outline.addRoundedRect(card, 10, 10);
    const QRectF area = exposed.isNull() ? QRectF(QPointF(0, 0), size) : exposed.intersected(QRectF(QPointF(0, 0), size));
    // Drawn in bands: the raster engine hands fills taller than about a hundred
    // lines to its thread pool, which costs more than it saves on a busy machine.
    constexpr int kBand = 64;
    // The start is rounded down to a multiple of 64: an exposed top of 150 begins with the band at
    // 128.
    for (qreal top = std::floor(area.top() / kBand) * kBand; top < area.bottom(); top += kBand) {
        const QRectF slice(0, top, size.width(), kBand);
        painter.save();
        painter.setClipRect(slice);
        // Only the bands with the card's round corners need its outline as a clip.
        if (slice.top() < card.top() + 10 || slice.bottom() > card.bottom() - 10)
            painter.setClipPath(outline, Qt::IntersectClip);
        else
            painter.setClipRect(card, Qt::IntersectClip);
        drawSlice(painter, size, dark, slice);
        painter.restore();
        // The whole outline is stroked again for each band, so the clip to the slice matters:
        // without it the translucent line would grow darker with each pass. It comes after the
        // restore because the card's clip would cut off the outer half of the stroke.
        painter.save();
        painter.setClipRect(slice);
        QColor separator = palette().color(QPalette::WindowText);
        separator.setAlphaF(0.12f);
        painter.setPen(QPen(separator, 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
        painter.restore();
    }
}

void QBCalendarMonthView::drawSlice(QPainter& painter, const QSizeF& size, bool dark, const QRectF& slice) const
{
    const QPalette& colors = palette();
    const QColor label = colors.color(QPalette::Text);
    const QColor secondary = withAlpha(label, 0.55);
    const QColor separator = withAlpha(colors.color(QPalette::WindowText), 0.12);

    const qreal width = std::max<qreal>(size.width() - 2 * kInset, 1);
    const qreal date = dateColumnWidth(size.width());
    const qreal textX = date + 116;
    // Leaves 20 free at the card's right edge. In a view 600 wide the card is 568 and the date
    // column 76, so the text starts at 192, is 372 wide and ends at 564, while the card ends at
    // 584.
    const qreal textWidth = std::max<qreal>(width - date - 120, 1);
    const auto text = [&](const QString& shown, const QRectF& rect, const QFont& font, const QColor& color,
                          Qt::Alignment alignment) {
        // Texts outside the band are skipped before they are measured. One that crosses a band's
        // edge is drawn in both bands, and each clip keeps its part.
        if (rect.intersects(slice))
            drawText(painter, shown, rect, font, color, alignment);
    };

    const QRectF card(kInset, kInset, width, size.height() - kInset);
    painter.fillRect(card.intersected(slice), colors.color(QPalette::Base));

    const QRectF header(kInset, kInset, width, 100);
    if (header.intersects(slice)) {
        // Painted from back to front: the colour shows alone while there is no picture, and the
        // dark veil then tones down both so that the white texts stand out.
        const QString background = textValue(m_month.value(QStringLiteral("background_color")));
        painter.fillRect(header, background.isEmpty() ? QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3)
                                                      : qb_colorFromString(background));
        drawImage(painter, imageFor(textValue(m_month.value(QStringLiteral("background_url")))), header, true, false);
        painter.fillRect(header, QColor::fromRgbF(0, 0, 0, 0.45f));
        text(headerTitle(m_month), QRectF(40, 38, width - 48, 30), systemFont(22, true), Qt::white, Qt::AlignLeft);
        text(headerTotals(m_month), QRectF(40, 76, width - 48, 20), systemFont(13), Qt::white, Qt::AlignLeft);
    }

    const QVariantList books = m_month.value(kBooks).toList();
    // Rows that touch the band: for 256 to 320 the quotients are about 0.97 and 1.42, so rows 0
    // and 1 are drawn. The band from 0 to 64 gives a last row of -1, as does an empty list, and
    // nothing follows the header.
    const int first = std::max(0, int(std::floor((slice.top() - kHeaderHeight) / kBookHeight)));
    const int last = std::min(int(books.size()) - 1, int(std::floor((slice.bottom() - kHeaderHeight) / kBookHeight)));
    if (first > last)
        return;
    const QString shortMonth =
        QLocale().toUpper(monthName(numberValue(m_month.value(QStringLiteral("month"))), QLocale::ShortFormat));
    for (int i = first; i <= last; ++i) {
        const qreal y = kHeaderHeight + qreal(kBookHeight) * i;
        const QVariantMap book = books.at(i).toMap();
        const bool selected = m_selectedBookIndex == i;
        if (selected) {
            const float level = dark ? 0.18f : 0.92f;
            painter.fillRect(QRectF(kInset, y, width, kBookHeight), QColor::fromRgbF(level, level, level));
        }
        painter.fillRect(QRectF(date + kInset, y, 1, kBookHeight), separator);
        if (i > 0)
            painter.fillRect(QRectF(kInset, y, width, 1), separator);
        text(shortMonth, QRectF(kInset, y + 44, date, 20), systemFont(12), secondary, Qt::AlignHCenter);
        text(dayText(book), QRectF(kInset, y + 64, date, 36), systemFont(26), label, Qt::AlignHCenter);
        const QRectF cover(date + 32, y + 20, 64, 104);
        // The callback is asked only for covers that meet the band, so a cover is not requested
        // before its place is painted.
        if (cover.intersects(slice))
            drawImage(painter, imageFor(textValue(book.value(QStringLiteral("cover_url")))), cover, false, selected);
        text(textValue(book.value(QStringLiteral("title"))), QRectF(textX, y + 36, textWidth, 36), systemFont(16, true),
             label, Qt::AlignLeft);
        text(textValue(book.value(QStringLiteral("author"))), QRectF(textX, y + 76, textWidth, 18), systemFont(13),
             secondary, Qt::AlignLeft);
        text(detailsText(book), QRectF(textX, y + 96, textWidth, 18), systemFont(12), secondary, Qt::AlignLeft);
    }
}

void QBCalendarMonthView::drawImage(QPainter& painter, const QImage& image, const QRectF& rect, bool fill,
                                    bool dimmed)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0 || rect.isEmpty())
        return;
    const qreal scaleX = rect.width() / image.width();
    const qreal scaleY = rect.height() / image.height();
    QRectF target = rect;
    QRectF source = image.rect();
    if (fill) {
        // The larger scale covers the rectangle and the surplus is cropped evenly. A 400 by 400
        // picture in 800 by 100 has scales 2 and 0.25; at 2 the part used is 400 by 50, starting
        // 175 down.
        const qreal scale = std::max(scaleX, scaleY);
        const QSizeF part(rect.width() / scale, rect.height() / scale);
        source = QRectF((image.width() - part.width()) / 2, (image.height() - part.height()) / 2, part.width(),
                        part.height());
    } else {
        // The smaller scale keeps the whole picture visible. A 100 by 200 picture in 64 by 104 has
        // scales 0.64 and 0.52; at 0.52 it becomes 52 by 104, moved 6 to the right.
        const qreal scale = std::min(scaleX, scaleY);
        const QSizeF drawn(image.width() * scale, image.height() * scale);
        target = QRectF(rect.x() + (rect.width() - drawn.width()) / 2, rect.y() + (rect.height() - drawn.height()) / 2,
                        drawn.width(), drawn.height());
    }
    // Scaling a picture and rounding its corners is most of a month's drawing:
    // each picture is made once per size and then only copied.
    static QCache<QString, QImage> scaled(48 * 1024 * 1024);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    // Sized in device pixels so that the copy stays sharp: 52 by 104 at a ratio of 2 is made as
    // 104 by 208. At least one pixel each way is kept, as an image with an empty side would be
    // null.
    const QSize pixels = (target.size() * ratio).toSize().expandedTo(QSize(1, 1));
    // The cacheKey is shared by copies of an image, so the same picture handed out again finds its
    // scaled version, while another size or mode gets its own entry.
    const QString key = QStringLiteral("%1/%2/%3x%4").arg(image.cacheKey()).arg(fill).arg(pixels.width()).arg(pixels.height());
    QImage* ready = scaled.object(key);
    if (!ready) {
        auto* made = new QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        made->fill(Qt::transparent);
        {
            // The inner scope ends this painter before the finished image is used.
            QPainter maker(made);
            maker.setRenderHint(QPainter::Antialiasing);
            maker.setRenderHint(QPainter::SmoothPixmapTransform);
            const QRectF whole(QPointF(0, 0), QSizeF(pixels));
            if (!fill) {
                QPainterPath clip;
                clip.addRoundedRect(whole, 4 * ratio, 4 * ratio);
                maker.setClipPath(clip);
            }
            maker.drawImage(whole, image.convertToFormat(QImage::Format_ARGB32_Premultiplied), source);
        }
        made->setDevicePixelRatio(ratio);
        ready = made;
        scaled.insert(key, made, int(std::min<qsizetype>(made->sizeInBytes(), std::numeric_limits<int>::max())));
    }
    painter.drawImage(target, *ready);
    // The shade is laid over the drawn picture and not into the kept one, so a selected and an
    // unselected cover share one entry. It follows target, not rect, to leave the space around a
    // fitted cover untouched.
    if (dimmed) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shade;
        if (fill)
            shade.addRect(target);
        else
            shade.addRoundedRect(target, 4, 4);
        painter.fillPath(shade, QColor::fromRgbF(0, 0, 0, 0.18f));
        painter.restore();
    }
}
