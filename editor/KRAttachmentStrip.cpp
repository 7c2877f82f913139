/*
 * Mirrors the attachment list into a list widget, where row i stands for attachment i. A reload
 * rebuilds the rows, while a single arriving picture only changes the data of its row. Clicks and
 * menu choices leave as signals, and the attachments themselves are not changed here. Rows and
 * attachments agree only once the strip has been reloaded after a change, so lookups between the
 * two check their bounds.
 */
#include "editor/KRAttachmentStrip.h"

#include <QApplication>
#include <QListWidget>
#include <QMenu>

#include "editor/KRAttachmentStripDelegate.h"
#include "editor/KRPostAttachments.h"
#include "platform/Clock.h"

namespace {

// The result may still be null when neither picture is there; the delegate then draws a symbol
// instead.
QImage stripPicture(const KRPhotoRef& photo)
{
    return photo->stripImage.isNull() ? photo->thumbnailImage : photo->stripImage;
}

} // namespace

KRAttachmentStrip::KRAttachmentStrip(QListWidget* view, KRPostAttachments& attachments, QObject* parent)
    : QObject(parent), m_view(view), m_attachments(attachments)
{
    view->setItemDelegate(new KRAttachmentStripDelegate(view));
    view->setWrapping(false);
    view->setMovement(QListView::Static);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int index = m_view->row(item);
        m_view->clearSelection();
        // A right or Control click opens the menu, not the sheet.
        if (QApplication::keyboardModifiers() & Qt::ControlModifier)
            return;
        // Captures the row number, not the item: a reload within these 100 ms deletes the item.
        Clock::current().schedule(100, this, [this, index] { emit clicked(index); });
    });
    connect(view, &QWidget::customContextMenuRequested, this, &KRAttachmentStrip::showMenu);
}

void KRAttachmentStrip::showMenu(const QPoint& position)
{
    QListWidgetItem* item = m_view->itemAt(position);
    const int index = item ? m_view->row(item) : -1;
    const QList<KRPhotoRef>& photos = m_attachments.attachedPhotos();
    // Covers a click beside the tiles (-1) and a row whose attachment is already gone.
    if (index < 0 || index >= photos.size())
        return;
    // The menu stays open after this method returns, and the list may change meanwhile. Its
    // actions therefore hold the attachment itself, not a row or a reference into the list.
    const KRPhotoRef photo = photos.at(index);
    auto* menu = new QMenu(QStringLiteral("Attached Photo"), m_view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Edit Description"), this, [this, photo] { emit describeRequested(photo); });
    menu->addAction(QStringLiteral("Remove"), this, [this, photo] { emit removeRequested(photo); });
    menu->popup(m_view->viewport()->mapToGlobal(position));
}

void KRAttachmentStrip::reload()
{
    m_view->clear();
    for (const KRPhotoRef& photo : m_attachments.attachedPhotos()) {
        auto* item = new QListWidgetItem(m_view);
        item->setSizeHint(QSize(KRAttachmentStripDelegate::kItemSide, KRAttachmentStripDelegate::kItemSide));
        item->setData(KRAttachmentStripDelegate::kImageRole, stripPicture(photo));
        item->setData(KRAttachmentStripDelegate::kIsVideoRole, photo->isVideo);
        item->setToolTip(photo->altText);
        // Asked again at each reload for as long as the thumbnail is null; videos are left out.
        if (photo->thumbnailImage.isNull() && !photo->isVideo && !photo->publishedURL.isEmpty())
            m_attachments.fetchThumbnail(photo);
    }
}

void KRAttachmentStrip::showPicture(const KRPhotoRef& photo)
{
    // The attachment may have been removed while its picture was on the way (-1), or its row may
    // not exist yet (a null item). Both are ignored.
    const qsizetype index = m_attachments.attachedPhotos().indexOf(photo);
    if (QListWidgetItem* item = index >= 0 ? m_view->item(int(index)) : nullptr)
        item->setData(KRAttachmentStripDelegate::kImageRole, stripPicture(photo));
}

void KRAttachmentStrip::fitHeight()
{
    // Sets the height in both directions, while open() only opens and closeIfEmpty() only closes.
    m_view->setFixedHeight(m_attachments.attachedPhotos().isEmpty() ? 0 : kHeight);
}

void KRAttachmentStrip::open()
{
    m_view->setFixedHeight(kHeight);
}

void KRAttachmentStrip::closeIfEmpty()
{
    if (m_attachments.attachedPhotos().isEmpty())
        m_view->setFixedHeight(0);
}
