/*
 * Paints an image over the whole widget at an adjustable opacity; changing either one schedules a
 * repaint.
 */
#include "timeline/KRPhotoImageView.h"

#include <QPainter>
#include <QPaintEvent>

void KRPhotoImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void KRPhotoImageView::setAlphaValue(qreal alpha)
{
    m_alpha = alpha;
    update();
}

void KRPhotoImageView::paintEvent(QPaintEvent* event)
{
    if (m_image.isNull()) {
        QBDisableDragImageView::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setClipRect(event->rect());
    painter.setOpacity(m_alpha);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The image is stretched to the widget's rectangle, so the widget must have the photo's
    // proportions.
    painter.drawImage(QRectF(rect()), m_image);
}
