#pragma once

#include <memory>

#include <QWidget>

#include "library/KRBookshelf.h"
#include "notes/QBBook.h"

namespace Ui {
class BookCell;
}

// A row of a books window: the cover, the title and the first author, with Add
// for a found book that is not on the shelf yet, Add Note while a notes key
// exists, and an options button that opens the rows' menu.
class QBBookCell : public QWidget
{
    Q_OBJECT

public:
    explicit QBBookCell(QWidget* parent = nullptr);
    ~QBBookCell() override;

    void setupWithBook(const std::shared_ptr<QBBook>& book, const KRBookshelf& bookshelf, bool hasNotesKey);
    std::shared_ptr<QBBook> book() const { return m_book; }
    // Shows the book's cover again, after it has arrived.
    void updateCover();
    void setSelected(bool selected, bool focused);

    QWidget* addButton() const;
    QWidget* addNoteButton() const;
    QWidget* optionsButton() const;
    QImage shownCover() const;

signals:
    void optionsRequested(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void post(const QString& name);

    std::unique_ptr<Ui::BookCell> m_ui;
    std::shared_ptr<QBBook> m_book;
    KRBookshelf m_bookshelf;
    bool m_hasNotesKey = false;
    bool m_selected = false;
    bool m_focused = false;
};
