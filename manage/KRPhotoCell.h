#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include "manage/QBCollection.h"
#include "timeline/KRPhotoTile.h"

class QAction;
class QMenu;

// One item of the uploads grid: the file it stands for (address, poster,
// description, size) and its context menu, which starts a new post from the
// file, copies its link, HTML or Markdown, opens it in the browser, shows its
// information, takes it out of the shown collection or deletes it. The grid
// draws its items with the same picture (KRPhotoTile); lists that show pictures
// without those commands (the bookshelves) use the item with disableMenu().
class KRPhotoCell : public QWidget
{
    Q_OBJECT

public:
    explicit KRPhotoCell(QWidget* parent = nullptr);

    // The picture shown; a null image shows an empty item.
    void setThumbnailImage(const QImage& image);
    QImage thumbnailImage() const { return m_tile.image; }
    // The whole look: picture, its opacity, kind symbol.
    void setTile(const KRPhotoTile& tile);
    const KRPhotoTile& tile() const { return m_tile; }
    void setCornerRadius(qreal radius);
    void setSelected(bool selected);
    bool isSelected() const { return m_tile.selected; }

    // The file the item stands for.
    QString url;
    QString poster_url;
    QString alt;
    bool isAI = false;
    qint64 width = 0;
    qint64 height = 0;

    // Shows "Copy HTML without Player" for audio files only.
    void setupForURL();
    // With a collection, "Remove from <name>" sits second in the menu; without, it is left out.
    void setupForCollection(const QBCollection* collection);
    // Items of lists that offer nothing to do with a file have no context menu.
    void disableMenu();
    bool hasMenu() const { return !m_menuDisabled; }
    // Made on first use; null once disabled.
    QMenu* menu();

    QAction* removeFromCollectionItem() { return menu() ? m_removeFromCollectionItem : nullptr; }
    QAction* browserMenuItem() { return menu() ? m_browserMenuItem : nullptr; }
    QAction* htmlWithoutPlayerItem() { return menu() ? m_htmlWithoutPlayerItem : nullptr; }

    // The menu's commands.
    void promptNewPostWithSelectedPhoto();
    void copyLink();
    // Completes a video's size from its poster first; the text is copied when it is known.
    void copyHTML();
    void copyHTMLwithoutPlayer();
    void copyMarkdown();
    void openInBrowser();
    void getInfo();
    void removeFromCollection();
    void deleteSelectedPhoto();

    // The texts the commands copy.
    static QString htmlWithoutPlayer(const QString& url);
    static QString markdown(const QString& url);

signals:
    // The context menu is about to open over the item (at `globalPos`).
    void menuRequested(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setupMenu();
    void applyMenuState();

    KRPhotoTile m_tile;
    QMenu* m_menu = nullptr;
    bool m_menuDisabled = false;
    // What the menu shows once it is made: set up before it may exist.
    bool m_showsHTMLWithoutPlayer = false;
    bool m_hasCollection = false;
    QString m_collectionName;
    QAction* m_removeFromCollectionItem = nullptr;
    QAction* m_browserMenuItem = nullptr;
    QAction* m_htmlWithoutPlayerItem = nullptr;
};
