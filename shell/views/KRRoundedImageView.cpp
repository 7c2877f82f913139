/*
 * Paints an image clipped to a round shape and keeps it in step with the URL asked for last.
 * Loading records the URL, shows the image the cache returns if there is one, and leaves a later
 * answer to the callback, which compares the recorded URL with its own before it touches the view.
 * Both paths end in setImage, which stores the image and schedules the repaint.
 */
#include "shell/views/KRRoundedImageView.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>

#include "shell/service/KRUserCache.h"

KRRoundedImageView::KRRoundedImageView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void KRRoundedImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void KRRoundedImageView::loadFromURL(const QString& url)
{
    loadFromURL(url, {});
}

void KRRoundedImageView::loadFromURL(const QString& url, std::function<void()> completion)
{
    // Recorded before any return, so an answer still pending for the former URL is dropped even
    // when the new one is unusable.
    m_currentImageURL = url;
    const QUrl parsed(url, QUrl::StrictMode);
    // A URL the cache never fetches would leave the previous account's image showing.
    if (url.isEmpty() || !parsed.isValid() || !KRUserCache::isFetchableURL(parsed)) {
        setImage(QImage());
        if (completion)
            completion();
        return;
    }
    // QPointer turns null when the widget is destroyed, so a late callback finds that out instead
    // of using a dead view.
    QPointer<KRRoundedImageView> self(this);
    const QImage cached = KRUserCache::avatar(parsed, [self, url, completion](const QImage& image) {
        if (!self || self->m_currentImageURL != url)
            return;
        self->setImage(image);
        if (completion)
            completion();
    });
    if (!cached.isNull()) {
        setImage(cached);
        if (completion)
            completion();
    }
}

void KRRoundedImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    QPainterPath clip;
    // Corner radii of half the width (limited to half of each side): a circle for a square view.
    clip.addRoundedRect(bounds, qMin(bounds.width(), bounds.height()) / 2,
                        qMin(bounds.width(), bounds.height()) / 2);
    if (m_image.isNull()) {
        QPainterPath disc;
        disc.addEllipse(bounds);
        painter.fillPath(disc, QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1.0f));
        return;
    }
    painter.setClipPath(clip);
    const qreal ratio = devicePixelRatioF();
    // Pixels over the device ratio give the logical size: 80x40 at ratio 2 counts as 40x20, which
    // a 20x20 view scales to 20x10 and centres.
    QSizeF size = QSizeF(m_image.size()) / ratio;
    // Proportionally down: never enlarged, never stretched.
    if (size.width() > bounds.width() || size.height() > bounds.height())
        size.scale(bounds.size(), Qt::KeepAspectRatio);
    const QRectF target(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2,
                        size.width(), size.height());
    painter.drawImage(target, m_image);
}
