#pragma once

#include <QImage>

#include "timeline/QBDisableDragImageView.h"

// The image view of photos: refuses drops, like its base, and draws its image
// scaled to its own size, painting only what shows, so a photo zoomed far in
// costs no more memory than the photo itself. Its opacity can fade.
class KRPhotoImageView : public QBDisableDragImageView
{
    Q_OBJECT
    Q_PROPERTY(qreal alphaValue READ alphaValue WRITE setAlphaValue)

public:
    using QBDisableDragImageView::QBDisableDragImageView;

    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    bool hasImage() const { return !m_image.isNull(); }

    qreal alphaValue() const { return m_alpha; }
    void setAlphaValue(qreal alpha);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    qreal m_alpha = 1.0;
};
