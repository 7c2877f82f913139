/*
 * Holds one upload's details and offers commands on them through a lazily built menu. The setup
 * methods store their results in member flags, and applyMenuState carries these over to the menu,
 * whether it is built before or after them. Commands either put text on the clipboard, open the
 * browser or post a notification with the cell as sender, so the cell itself changes no upload or
 * collection. The public fields must be filled before setupForURL and the commands are used, as
 * they read them directly.
 */
#include "manage/KRPhotoCell.h"

#include <memory>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include "manage/UploadsNotifications.h"
#include "platform/NotificationCenter.h"
#include "shell/helpers/BrowserLinks.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/records/KRUpload.h"

namespace {

void copyText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace

KRPhotoCell::KRPhotoCell(QWidget* parent) : QWidget(parent)
{
    // Qt fills the background before each paint, so the tile need not cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_tile.cornerRadius = 0;
}

QMenu* KRPhotoCell::menu()
{
    // Once disableMenu has run, this stays null instead of building the menu again.
    if (!m_menu && !m_menuDisabled)
        setupMenu();
    return m_menu;
}

void KRPhotoCell::setupMenu()
{
    m_menu = new QMenu(this);
    m_menu->addAction(tr("New Post with File..."), this, &KRPhotoCell::promptNewPostWithSelectedPhoto);
    m_removeFromCollectionItem = m_menu->addAction(tr("Remove from Collection"), this, &KRPhotoCell::removeFromCollection);
    m_menu->addSeparator();
    m_menu->addAction(tr("Copy Link"), this, &KRPhotoCell::copyLink);
    m_menu->addAction(tr("Copy HTML"), this, &KRPhotoCell::copyHTML);
    m_htmlWithoutPlayerItem = m_menu->addAction(tr("Copy HTML without Player"), this, &KRPhotoCell::copyHTMLwithoutPlayer);
    m_menu->addAction(tr("Copy Markdown"), this, &KRPhotoCell::copyMarkdown);
    m_menu->addSeparator();
    m_browserMenuItem = m_menu->addAction(qb_openInBrowserString(), this, &KRPhotoCell::openInBrowser);
    m_menu->addAction(tr("Get Info"), this, &KRPhotoCell::getInfo);
    m_menu->addSeparator();
    m_menu->addAction(tr("Delete..."), this, &KRPhotoCell::deleteSelectedPhoto);
    // Brings in what setupForURL and setupForCollection recorded before the menu existed.
    applyMenuState();
}

void KRPhotoCell::applyMenuState()
{
    if (!m_menu)
        return;
    m_htmlWithoutPlayerItem->setVisible(m_showsHTMLWithoutPlayer);
    // The remove command is kept while out of the menu and put back second.
    m_menu->removeAction(m_removeFromCollectionItem);
    if (!m_hasCollection)
        return;
    // Read after the removal above: index 1 is now the first separator, so the command lands
    // between "New Post with File..." and that separator. Repeated calls therefore never add it
    // twice.
    const QList<QAction*> actions = m_menu->actions();
    m_menu->insertAction(actions.value(1), m_removeFromCollectionItem);
    m_removeFromCollectionItem->setText(tr("Remove from %1").arg(m_collectionName));
}

void KRPhotoCell::setThumbnailImage(const QImage& image)
{
    m_tile.image = image;
    update();
}

void KRPhotoCell::setTile(const KRPhotoTile& tile)
{
    // Corner radius and selection belong to the cell, not to the incoming tile, so they survive a
    // change of picture.
    const qreal radius = m_tile.cornerRadius;
    const bool selected = m_tile.selected;
    m_tile = tile;
    m_tile.cornerRadius = radius;
    m_tile.selected = selected;
    update();
}

void KRPhotoCell::setCornerRadius(qreal radius)
{
    m_tile.cornerRadius = radius;
    update();
}

void KRPhotoCell::setSelected(bool selected)
{
    m_tile.selected = selected;
    update();
}

void KRPhotoCell::setupForURL()
{
    // A temporary record works out the kind of file; call this again whenever url changes, or the
    // menu keeps the old answer.
    KRUpload upload(url);
    upload.setPoster_url(poster_url);
    m_showsHTMLWithoutPlayer = upload.isAudio();
    applyMenuState();
}

void KRPhotoCell::setupForCollection(const QBCollection* collection)
{
    m_hasCollection = collection != nullptr;
    // Only the name is kept, not the pointer, so a renamed collection shows up after another call.
    m_collectionName = collection ? collection->name : QString();
    applyMenuState();
}

void KRPhotoCell::disableMenu()
{
    m_menuDisabled = true;
    // The actions are children of the menu and die with it, hence the pointers to them are cleared
    // as well.
    delete m_menu;
    m_menu = nullptr;
    m_removeFromCollectionItem = nullptr;
    m_browserMenuItem = nullptr;
    m_htmlWithoutPlayerItem = nullptr;
}

void KRPhotoCell::promptNewPostWithSelectedPhoto()
{
    QVariantMap info{{ShellNotifications::KeyURL, url}};
    // Null means not given and leaves the key out, whereas an empty but non-null text is still
    // sent. Sizes of 0 count as unknown.
    if (!poster_url.isNull())
        info.insert(ShellNotifications::KeyPoster, poster_url);
    if (!alt.isNull())
        info.insert(ShellNotifications::KeyAlt, alt);
    if (width > 0)
        info.insert(ShellNotifications::KeyWidth, width);
    if (height > 0)
        info.insert(ShellNotifications::KeyHeight, height);
    NotificationCenter::defaultCenter().post(ShellNotifications::NewPostWithPhoto, this, info);
}

void KRPhotoCell::copyLink()
{
    copyText(url);
}

void KRPhotoCell::copyHTML()
{
    auto upload = std::make_shared<KRUpload>(url);
    upload->setPoster_url(poster_url);
    upload->setAlt(alt);
    upload->setWidth(width);
    upload->setHeight(height);
    // The completion holds a share of the record and does not touch the cell, so it can run after
    // the cell is gone. The clipboard stays as it was until then.
    upload->ensureDimensions([upload] { copyText(upload->htmlTag()); });
}

QString KRPhotoCell::htmlWithoutPlayer(const QString& url)
{
    // Escaping keeps the address inside its attribute: a.mp3?x=1&y=2 becomes a.mp3?x=1&amp;y=2.
    return QStringLiteral("<audio src=\"%1\" preload=\"metadata\" style=\"display: none\"></audio>")
        .arg(url.toHtmlEscaped());
}

QString KRPhotoCell::markdown(const QString& url)
{
    // A photo becomes an embedded image, anything else a link with empty text; the address goes in
    // unescaped.
    return KRUpload(url).isPhoto() ? QStringLiteral("![](%1)").arg(url) : QStringLiteral("[](%1)").arg(url);
}

void KRPhotoCell::copyHTMLwithoutPlayer()
{
    copyText(htmlWithoutPlayer(url));
}

void KRPhotoCell::copyMarkdown()
{
    copyText(markdown(url));
}

void KRPhotoCell::openInBrowser()
{
    qb_openInBrowser(url);
}

void KRPhotoCell::getInfo()
{
    if (url.isEmpty())
        return;
    NotificationCenter::defaultCenter().post(
        ShellNotifications::ShowInfo, this,
        {{ShellNotifications::KeyURL, url}, {ShellNotifications::KeyText, alt.isNull() ? QString("") : alt},
         {ShellNotifications::KeyAI, isAI}});
}

void KRPhotoCell::removeFromCollection()
{
    if (url.isEmpty())
        return;
    NotificationCenter::defaultCenter().post(UploadsNotifications::RemoveFromCollection, this,
                                             {{ShellNotifications::KeyURL, url}});
}

void KRPhotoCell::deleteSelectedPhoto()
{
    // No address is sent along; a receiver has only the sender to tell which item is meant.
    NotificationCenter::defaultCenter().post(UploadsNotifications::DeleteSelectedPhoto, this);
}

void KRPhotoCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_tile.paint(&painter, QRectF(rect()), palette());
}

void KRPhotoCell::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_menuDisabled) {
        // An ignored event travels on to the parent widget, which may show a menu of its own.
        event->ignore();
        return;
    }
    emit menuRequested(event->globalPos());
}
