/*
 * Shows one bookshelf as a title over a sideways strip of covers. setupWithBookshelf() requests
 * the shelf's books and setBooks() makes one item for each; a cover is looked up only when its
 * item is painted, through the event filter. m_books and m_items run in parallel, so one index
 * serves both, and m_downloading holds the indexes being fetched. Since the list may be replaced
 * while covers are on their way, m_generation tells coverArrived() which results still belong to
 * it.
 */
#include "library/KRBookshelfCell.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "manage/KRPhotoCell.h"
#include "notes/QBBook.h"
#include "platform/Dispatch.h"
#include "platform/ImageDownload.h"
#include "platform/HttpRequest.h"
#include "shell/helpers/NamedColors.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/service/KRClient.h"

KRBookshelfCell::KRBookshelfCell(QWidget* parent)
    : QWidget(parent),
      m_titleField(new QLabel(this)),
      m_scrollArea(new QScrollArea(this)),
      m_strip(new QWidget),
      m_stripLayout(new QHBoxLayout(m_strip))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 8, 18, 8);
    layout->setSpacing(6);
    m_titleField->setTextFormat(Qt::PlainText);
    QFont bold = m_titleField->font();
    bold.setBold(true);
    m_titleField->setFont(bold);
    layout->addWidget(m_titleField);
    m_stripLayout->setContentsMargins(0, 0, 0, 0);
    m_stripLayout->setSpacing(10);
    // Stays last in the layout and pushes the covers to the left; setBooks() inserts the items
    // before it.
    m_stripLayout->addStretch();
    // The strip was made without a parent; the scroll area takes ownership of it here.
    m_scrollArea->setWidget(m_strip);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setFixedHeight(kCoverHeight + 8);
    // The scroll area, its viewport and the strip are all left unfilled so that the selection
    // colour painted by paintEvent() shows between the covers.
    m_scrollArea->setAttribute(Qt::WA_TranslucentBackground);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    m_strip->setAutoFillBackground(false);
    layout->addWidget(m_scrollArea);
    layout->addStretch();
}

void KRBookshelfCell::setupWithBookshelf(const KRBookshelf& bookshelf)
{
    m_bookshelf = bookshelf;
    m_titleField->setText(bookshelf.title);
    fetchBooks();
}

void KRBookshelfCell::fetchBooks()
{
    // Empties the strip before asking, so the former shelf's covers are not shown under the new
    // title while the answer is awaited or if it fails.
    setBooks({});
    if (m_bookshelf.idText().isEmpty())
        return;
    QPointer<KRBookshelfCell> self(this);
    KRClient::withFormat(QStringLiteral("/books/bookshelves/%1"), kr_urlEncoded(m_bookshelf.idText()))
        .getWithCompletion([self](const HttpResponse& response) {
            if (!response.succeeded() || response.parsed.typeId() != QMetaType::QVariantMap)
                return;
            QList<QBBook> books;
            for (const QVariant& item : response.parsedMap().value(QStringLiteral("items")).toList()) {
                const QBBook found = QBBook::bookWithItem(item.toMap());
                // The strip shows the cover only: id, title, cover address and ISBN.
                QBBook book;
                book.setBookID(found.bookID());
                book.setTitle(found.title());
                book.setCoverURL(found.coverURL());
                book.setIsbn(found.isbn());
                books.append(book);
            }
            Dispatch::main(self, [self, books] { self->setBooks(books); });
        });
}

void KRBookshelfCell::setBooks(const QList<QBBook>& books)
{
    // Makes covers still on their way stale. A download for index 2 begun in generation 4 is
    // dropped if it ends in generation 5, where index 2 may be another book.
    ++m_generation;
    m_downloading.clear();
    // Deleting the widgets also takes them out of the layout, leaving just the stretch, so the new
    // items can be inserted from position 0.
    qDeleteAll(m_items);
    m_items.clear();
    m_books.clear();
    for (const QBBook& book : books) {
        // Shared so that a running download can hold on to its book after the list has been
        // replaced.
        m_books.append(std::make_shared<QBBook>(book));
        auto* item = new KRPhotoCell(m_strip);
        item->disableMenu();
        item->setCornerRadius(4);
        item->setFixedSize(kCoverWidth, kCoverHeight);
        item->setToolTip(qb_plainToolTip(book.title()));
        item->installEventFilter(this);
        m_stripLayout->insertWidget(m_items.size(), item);
        m_items.append(item);
    }
}

QList<QBBook> KRBookshelfCell::books() const
{
    QList<QBBook> books;
    for (const std::shared_ptr<QBBook>& book : m_books)
        books.append(*book);
    return books;
}

bool KRBookshelfCell::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        // The cast only serves to compare addresses; an object that is not one of the items gives
        // -1. Items scrolled out of view are not painted, so their covers are not loaded yet.
        const int index = m_items.indexOf(static_cast<KRPhotoCell*>(watched));
        if (index >= 0 && m_items.at(index)->thumbnailImage().isNull())
            showCover(index);
    }
    return QWidget::eventFilter(watched, event);
}

void KRBookshelfCell::showCover(int index)
{
    const std::shared_ptr<QBBook>& book = m_books.at(index);
    QImage cover = book->coverImage();
    if (cover.isNull()) {
        cover = book->cachedCover();
        if (!cover.isNull())
            book->setCoverImage(cover);
    }
    if (!cover.isNull()) {
        m_items.at(index)->setThumbnailImage(cover);
        return;
    }
    // An item may be painted many times while its cover loads; the set keeps each repaint from
    // starting another download.
    if (book->coverURL().isEmpty() || m_downloading.contains(index))
        return;
    m_downloading.insert(index);
    // Covers come from the resized cover address without the account's token.
    HttpRequest request(QStringLiteral("GET"), book->resizedCoverURL());
    QPointer<KRBookshelfCell> self(this);
    const quint64 generation = m_generation;
    const std::shared_ptr<QBBook> kept = book;
    ImageDownload::start(request, ImageDecoder::kSmallPicture,
                         [self, index, generation, kept](const HttpResponse&, const QImage& image) {
                             // Done before the generation is checked, so a finished download is
                             // cached even if the strip has moved on to other books.
                             if (!image.isNull())
                                 kept->setCachedCover(image);
                             Dispatch::main(self, [self, index, generation, image] {
                                 self->coverArrived(index, generation, image);
                             });
                         });
}

void KRBookshelfCell::coverArrived(int index, quint64 generation, const QImage& image)
{
    // Must come before the index is removed below: for a stale result, that index may stand for a
    // download of the new list.
    if (generation != m_generation)
        return;
    m_downloading.remove(index);
    // Without a picture the item may ask again the next time it shows.
    if (image.isNull() || index >= m_items.size())
        return;
    m_books.at(index)->setCoverImage(image);
    m_items.at(index)->setThumbnailImage(image);
}

void KRBookshelfCell::setSelected(bool selected, bool focused)
{
    m_selected = selected;
    m_focused = focused;
    update();
}

void KRBookshelfCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The child widgets are painted afterwards, over this fill. An unselected cell paints nothing
    // and leaves the list's background visible.
    if (m_selected)
        painter.fillRect(rect(), m_focused ? palette().color(QPalette::Highlight)
                                            : qb_namedColor(QStringLiteral("color_row_unfocused_selection"), palette()));
}
