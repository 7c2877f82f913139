#include "manage/KRPhotoCell.h"

#include <QContextMenuEvent>
#include <QPainter>
#include <QPainterPath>

KRPhotoCell::KRPhotoCell(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void KRPhotoCell::setThumbnailImage(const QImage& image)
{
    m_image = image;
    update();
}

void KRPhotoCell::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    update();
}

void KRPhotoCell::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

void KRPhotoCell::disableMenu()
{
    m_hasMenu = false;
}

void KRPhotoCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.setClipPath(clip);
    if (m_image.isNull()) {
        painter.fillRect(rect(), palette().color(QPalette::AlternateBase));
    } else {
        // Filled and centred, as a grid of pictures shows them.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                            scaled.height());
        painter.drawImage(target, m_image);
    }
    if (m_selected) {
        QColor overlay = palette().color(QPalette::Highlight);
        overlay.setAlphaF(0.35);
        painter.fillRect(rect(), overlay);
    }
}

void KRPhotoCell::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_hasMenu) {
        event->ignore();
        return;
    }
    emit menuRequested(event->globalPos());
}
