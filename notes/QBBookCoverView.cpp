/*
 * Paints a book's cover centred in the widget, taken from the cache file or else downloaded by
 * ISBN. Each setup advances m_request, and a download remembers the number it started with, so its
 * answer is shown only while that number is still the current one.
 */
#include "notes/QBBookCoverView.h"

#include <QFileInfo>
#include <QPainter>
#include <QPointer>

#include "notes/QBBook.h"
#include "platform/Dispatch.h"
#include "platform/ImageDownload.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/StringExtensions.h"

QBBookCoverView::QBBookCoverView(QWidget* parent) : QWidget(parent) {}

QString QBBookCoverView::coverAddressForISBN(const QString& isbn)
{
    return ServiceBaseURL() + QStringLiteral("/books/") + kr_urlEncoded(isbn) + QStringLiteral("/cover.jpg");
}

void QBBookCoverView::setupWithBook(const QBBook& book)
{
    const QString path = book.pathForCachedCover();
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        // Without this step a download still running for an earlier book would replace the cached
        // cover when it arrives.
        ++m_request;
        setImage(book.cachedCover());
        return;
    }
    setupWithISBN(book.isbn());
}

void QBBookCoverView::setupWithISBN(const QString& isbn)
{
    const quint64 request = ++m_request;
    if (isbn.isEmpty())
        return;
    // Becomes null when the view is destroyed, which a plain pointer held by the callback would
    // not.
    QPointer<QBBookCoverView> self(this);
    ImageDownload::start(HttpRequest(QStringLiteral("GET"), coverAddressForISBN(isbn)),
                         ImageDecoder::kSmallPicture,
                         [self, request](const HttpResponse& response, const QImage& image) {
                             if (image.isNull() || !ImageDownload::isPictureAnswer(response))
                                 return;
                             Dispatch::main(self, [self, request, image] {
                                 // If request 1 is still running when the view is set up again,
                                 // m_request is 2 and the answer to 1 is dropped.
                                 if (self->m_request == request)
                                     self->setImage(image);
                             });
                         });
}

void QBBookCoverView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void QBBookCoverView::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 300x450 cover in a 100x100 view becomes 66x100 and is drawn from x = (100 - 66) / 2 = 17,
    // y = 0.
    const QSize size = m_image.size().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawImage(target, m_image);
}
