#pragma once

#include <memory>

#include <QList>
#include <QSet>
#include <QWidget>

#include "library/KRBookshelf.h"

class KRPhotoCell;
class QBBook;
class QHBoxLayout;
class QLabel;
class QScrollArea;

// A row of the bookshelves list: the shelf's title over a strip of its covers.
// A cover is looked for when its item is first painted: in the book, then in the
// cover cache, else downloaded from the resized cover address (without the
// service's token) and kept in both.
class KRBookshelfCell : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCoverWidth = 64;
    static constexpr int kCoverHeight = 96;

    explicit KRBookshelfCell(QWidget* parent = nullptr);

    // Shows the shelf and loads its books.
    void setupWithBookshelf(const KRBookshelf& bookshelf);
    KRBookshelf bookshelf() const { return m_bookshelf; }
    void fetchBooks();
    // The strip's books, as the service lists them.
    void setBooks(const QList<QBBook>& books);
    QList<QBBook> books() const;
    int itemCount() const { return m_items.size(); }
    KRPhotoCell* item(int index) const { return m_items.value(index); }

    void setSelected(bool selected, bool focused);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showCover(int index);
    void coverArrived(int index, quint64 generation, const QImage& image);

    KRBookshelf m_bookshelf;
    QList<std::shared_ptr<QBBook>> m_books;
    QList<KRPhotoCell*> m_items;
    QSet<int> m_downloading;
    quint64 m_generation = 0;
    QLabel* m_titleField;
    QScrollArea* m_scrollArea;
    QWidget* m_strip;
    QHBoxLayout* m_stripLayout;
    bool m_selected = false;
    bool m_focused = false;
};
