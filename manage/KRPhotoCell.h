#pragma once

#include <QImage>
#include <QWidget>

class QLabel;

// An item of a grid of photos: the picture, cut to fill the item with rounded
// corners, and an overlay laid over it while it is selected. Other lists (the
// covers of a bookshelf) show their pictures with it too.
class KRPhotoCell : public QWidget
{
    Q_OBJECT

public:
    explicit KRPhotoCell(QWidget* parent = nullptr);

    // The picture shown; a null image shows an empty item.
    void setThumbnailImage(const QImage& image);
    QImage thumbnailImage() const { return m_image; }
    void setCornerRadius(qreal radius);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // Items of lists that offer nothing to do with a picture have no context menu.
    void disableMenu();
    bool hasMenu() const { return m_hasMenu; }

signals:
    void menuRequested(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QImage m_image;
    qreal m_cornerRadius = 0;
    bool m_selected = false;
    bool m_hasMenu = true;
};
