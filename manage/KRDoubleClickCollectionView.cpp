/*
 * Turns user gestures on the grid into signals and upload notifications. Opening and deleting are
 * only signalled, while drops and pastes both pass through filePathsFromMimeData and end in
 * postUploadFiles. Pasted pixels take a longer way: they are encoded into a file in a lazily made
 * folder and entered in m_pastedFiles, the list that later decides whether removePastedFile may
 * delete a path.
 */
#include "manage/KRDoubleClickCollectionView.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QUuid>

#include "manage/UploadsNotifications.h"
#include "platform/AppFolders.h"
#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"

namespace {

const QString kPNGType = QStringLiteral("image/png");
const QString kTIFFType = QStringLiteral("image/tiff");

bool hasFileURLs(const QMimeData* data)
{
    // Web addresses also count as URLs, so at least one must resolve to a local file before a drag
    // is claimed.
    return data && data->hasUrls() && !KRDoubleClickCollectionView::filePathsFromMimeData(data).isEmpty();
}

} // namespace

KRDoubleClickCollectionView::KRDoubleClickCollectionView(QWidget* parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true);
    setSpacing(kSpacing / 2);
    // Each grid step is 150 + 10 = 160 pixels both ways, which leaves room around the 150 pixel
    // item.
    setGridSize(QSize(kItemSide + kSpacing, kItemSide + kSpacing));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
}

QStringList KRDoubleClickCollectionView::filePathsFromMimeData(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths << url.toLocalFile();
    }
    return paths;
}

void KRDoubleClickCollectionView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListView::mouseDoubleClickEvent(event);
    // Emitted wherever the click landed, even over empty space, so a receiver has to cope with
    // nothing being selected.
    emit openSelectedItem();
}

void KRDoubleClickCollectionView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit openSelectedItem();
        return;
    }
    // Delete counts only without modifiers; Shift+Delete, for instance, goes on to the base class.
    if ((event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier)
        || (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::ControlModifier)) {
        emit deleteSelectedItem();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return;
    }
    QListView::keyPressEvent(event);
}

void KRDoubleClickCollectionView::dragEnterEvent(QDragEnterEvent* event)
{
    // The base class judges a drag by the model's MIME types, so local files are claimed here
    // before it is asked.
    if (hasFileURLs(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QListView::dragEnterEvent(event);
}

void KRDoubleClickCollectionView::dragMoveEvent(QDragMoveEvent* event)
{
    if (hasFileURLs(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QListView::dragMoveEvent(event);
}

void KRDoubleClickCollectionView::dropEvent(QDropEvent* event)
{
    // The base class is never called, so a drop does not reach the model; the paths leave only
    // through the notification.
    const QStringList paths = filePathsFromMimeData(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    postUploadFiles(paths);
}

void KRDoubleClickCollectionView::startDrag(Qt::DropActions)
{
    // Items leave as copies only: nothing is moved out of the library.
    QMimeData* data = model() ? model()->mimeData(selectedIndexes()) : nullptr;
    // Null without a model, or when the model has nothing to offer for the selection; no drag
    // starts then.
    if (!data)
        return;
    auto* drag = new QDrag(this);
    // The drag owns the data from here on, and Qt disposes of the drag object itself once the drag
    // ends.
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void KRDoubleClickCollectionView::paste()
{
    pasteFromMimeData(QGuiApplication::clipboard()->mimeData());
}

void KRDoubleClickCollectionView::pasteFromMimeData(const QMimeData* data)
{
    if (!data)
        return;
    const QStringList paths = filePathsFromMimeData(data);
    // Files win over picture data, so a copied file that also carries a preview is uploaded as the
    // original.
    if (!paths.isEmpty()) {
        postUploadFiles(paths);
        return;
    }
    for (const QString& type : {kPNGType, kTIFFType}) {
        if (!data->hasFormat(type))
            continue;
        const QImage image = QImage::fromData(data->data(type));
        // PNG data that cannot be decoded ends the paste here; TIFF is not tried after it.
        if (image.isNull())
            return;
        const QString path = writePastedImage(image, type == kPNGType);
        // A failed write still posts, with an empty list of paths.
        postUploadFiles(path.isEmpty() ? QStringList() : QStringList{path});
        return;
    }
}

QString KRDoubleClickCollectionView::pasteFolder()
{
    // The folder is reused while it exists on disk; if it has vanished in the meantime, a new one
    // is made and registered.
    if (!m_pasteFolder.isEmpty() && QDir(m_pasteFolder).exists())
        return m_pasteFolder;
    // One registered folder of our own, removed when the program quits.
    // Made 0700 inside the owner-checked temporary folder; nothing when that cannot be used.
    const QString folder = AppFolders::makeTemporarySubfolder(QStringLiteral("Quillby-"));
    if (folder.isEmpty())
        return {};
    KRSettings::addTemporaryFolder(folder);
    m_pasteFolder = folder;
    return folder;
}

QString KRDoubleClickCollectionView::writePastedImage(const QImage& image, bool isPNG)
{
    const QString folder = pasteFolder();
    if (folder.isEmpty() || image.isNull())
        return {};
    // Id128 gives 32 hex digits without braces or dashes, so the first 8 make a name such as
    // Paste-1b9d6bcd.png.
    const QString hex = QUuid::createUuid().toString(QUuid::Id128).left(8).toLower();
    const QString path =
        QDir(folder).filePath(QStringLiteral("Paste-%1.%2").arg(hex, isPNG ? QStringLiteral("png") : QStringLiteral("jpg")));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encoding into memory first means that a failed conversion leaves no file behind.
    if (!image.save(&buffer, isPNG ? "PNG" : "JPEG"))
        return {};
    QFile file(path);
    // A new file, readable by its owner only.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return {};
    // Writes are buffered, so a full disk may show only at the flush; a partial file is removed
    // and never recorded.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        file.remove();
        return {};
    }
    file.close();
    // Must come after the file exists, because the canonical path of a missing file is empty. The
    // returned path may be spelled differently from the recorded one.
    m_pastedFiles << QFileInfo(path).canonicalFilePath();
    return path;
}

bool KRDoubleClickCollectionView::isPastedFile(const QString& path) const
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // A file that no longer exists has an empty canonical path and so never counts as pasted.
    return !canonical.isEmpty() && m_pastedFiles.contains(canonical);
}

bool KRDoubleClickCollectionView::removePastedFile(const QString& path)
{
    const QFileInfo info(path);
    if (!isPastedFile(path) || !info.isFile())
        return false;
    const QString canonical = info.canonicalFilePath();
    // The entry goes before the deletion, so each pasted file gets one attempt: a second call
    // returns false even if removing it failed.
    m_pastedFiles.removeAll(canonical);
    return QFile::remove(canonical);
}

void KRDoubleClickCollectionView::postUploadFiles(const QStringList& paths)
{
    NotificationCenter::defaultCenter().post(UploadsNotifications::UploadFiles, this,
                                             {{UploadsNotifications::KeyPaths, paths}});
}
