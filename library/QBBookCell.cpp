/*
 * Fills and paints one book row and turns its buttons into messages. The setup call stores the
 * book, its shelf and the notes key flag; the buttons later read that stored state, so a reused
 * row acts for the book it was last given. Add and Add Note go out as notifications, while the
 * options button emits a signal with the cursor's position. Selection is kept as two flags that
 * the paint step reads.
 */
#include "library/QBBookCell.h"

#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include "library/QBBookshelvesNotifications.h"
#include "platform/NotificationCenter.h"
#include "shell/helpers/NamedColors.h"
#include "ui_BookCell.h"

using namespace QBBookshelvesNotifications;

QBBookCell::QBBookCell(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::BookCell>())
{
    m_ui->setupUi(this);
    m_ui->coverImageView->setCornerRadius(4);
    m_ui->coverImageView->disableMenu();
    // Hidden until the row is selected.
    m_ui->optionsButton->hide();
    connect(m_ui->addButton, &QPushButton::clicked, this, [this] { post(AddBook); });
    connect(m_ui->addNoteButton, &QPushButton::clicked, this, [this] { post(AddNote); });
    connect(m_ui->optionsButton, &QToolButton::clicked, this,
            [this] { emit optionsRequested(QCursor::pos()); });
}

QBBookCell::~QBBookCell() = default;

QWidget* QBBookCell::addButton() const
{
    return m_ui->addButton;
}

QWidget* QBBookCell::addNoteButton() const
{
    return m_ui->addNoteButton;
}

QWidget* QBBookCell::optionsButton() const
{
    return m_ui->optionsButton;
}

QImage QBBookCell::shownCover() const
{
    return m_ui->coverImageView->thumbnailImage();
}

void QBBookCell::setupWithBook(const std::shared_ptr<QBBook>& book, const KRBookshelf& bookshelf, bool hasNotesKey)
{
    m_book = book;
    m_bookshelf = bookshelf;
    m_hasNotesKey = hasNotesKey;
    m_ui->titleField->setText(book->title());
    const QStringList authors = book->authors();
    // An empty author list has no first entry to read, so the field is cleared instead.
    m_ui->authorField->setText(authors.isEmpty() ? QString() : authors.first());
    // A book on the shelf has an id: Add is for found books only.
    m_ui->addButton->setVisible(!book->bookID().has_value());
    m_ui->addNoteButton->setVisible(hasNotesKey);
    updateCover();
}

void QBBookCell::updateCover()
{
    if (!m_book)
        return;
    // The record's own image wins; the cache is asked only when that one is null.
    QImage cover = m_book->coverImage();
    // The cache's copy is shown, not kept in the record.
    if (cover.isNull())
        cover = m_book->cachedCover();
    m_ui->coverImageView->setThumbnailImage(cover);
}

void QBBookCell::setSelected(bool selected, bool focused)
{
    m_selected = selected;
    m_focused = focused;
    m_ui->optionsButton->setVisible(selected);
    m_ui->addNoteButton->setVisible(m_hasNotesKey);
    // The background depends on the flags just stored, so the row must be painted again.
    update();
}

void QBBookCell::post(const QString& name)
{
    if (!m_book)
        return;
    // The book is passed by value, not as the row's shared pointer.
    NotificationCenter::defaultCenter().post(
        name, this, {{KeyBook, QVariant::fromValue(*m_book)}, {KeyBookshelf, m_bookshelf.toItem()}});
}

void QBBookCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // An unselected row paints nothing here, which leaves the normal background.
    if (m_selected)
        painter.fillRect(rect(), m_focused ? palette().color(QPalette::Highlight)
                                            : qb_namedColor(QStringLiteral("color_row_unfocused_selection"), palette()));
}
