#include "manage/KRUploadsModel.h"

#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include "platform/Dispatch.h"
#include "platform/HttpClient.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/service/KRUserCache.h"

namespace {

// Thumbnails are kept at about twice the largest item, so that a full-size file
// taken as a thumbnail does not weigh on memory or on drawing.
constexpr int kThumbnailSide = 400;
// A picture larger than this is not a thumbnail worth waiting for.
constexpr qint64 kMaximumPictureBytes = 64 * 1024 * 1024;

QImage pictureFrom(const HttpResponse& response)
{
    if (!response.succeeded() || response.statusCode < 200 || response.statusCode > 299)
        return {};
    QImage image = response.parsed.value<QImage>();
    if (image.isNull() && !response.data.isEmpty())
        image = QImage::fromData(response.data);
    if (image.width() > kThumbnailSide || image.height() > kThumbnailSide)
        image = image.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

KRUploadsModel::KRUploadsModel(QObject* parent) : QAbstractListModel(parent) {}

int KRUploadsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_uploads.size());
}

QVariant KRUploadsModel::data(const QModelIndex& index, int role) const
{
    const Upload upload = uploadAt(index.row());
    if (!upload || !index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return upload->filename();
    case Qt::AccessibleTextRole:
        return upload->alt().isEmpty() ? upload->filename() : upload->alt();
    default:
        return {};
    }
}

Qt::ItemFlags KRUploadsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList KRUploadsModel::mimeTypes() const
{
    return {kDragType};
}

QMimeData* KRUploadsModel::mimeData(const QModelIndexList& indexes) const
{
    // One file at a time: what a collection or a text view takes is one snippet.
    for (const QModelIndex& index : indexes) {
        if (const Upload upload = uploadAt(index.row())) {
            auto* data = new QMimeData;
            data->setText(upload->htmlTag());
            return data;
        }
    }
    return nullptr;
}

void KRUploadsModel::replaceUploads(const QList<Upload>& uploads)
{
    beginResetModel();
    m_uploads = uploads;
    m_requested.clear();
    endResetModel();
}

int KRUploadsModel::appendUploads(const QList<Upload>& uploads)
{
    QSet<QString> shown;
    for (const Upload& upload : std::as_const(m_uploads))
        if (!upload->url().isEmpty())
            shown.insert(upload->url());
    QList<Upload> added;
    for (const Upload& upload : uploads) {
        if (!upload || upload->url().isEmpty() || shown.contains(upload->url()))
            continue;
        shown.insert(upload->url());
        added << upload;
    }
    if (added.isEmpty())
        return 0;
    const int first = int(m_uploads.size());
    beginInsertRows({}, first, first + int(added.size()) - 1);
    m_uploads << added;
    endInsertRows();
    return int(added.size());
}

KRPhotoTile KRUploadsModel::tileFor(const KRUpload& upload)
{
    KRPhotoTile tile;
    if (upload.isPhoto()) {
        tile.image = upload.cachedImage();
        return tile;
    }
    if (upload.isVideo()) {
        tile.image = upload.cachedPoster();
        tile.imageOpacity = 0.3;
        tile.symbolName = QStringLiteral("film");
    } else if (upload.isAudio()) {
        tile.symbolName = QStringLiteral("waveform");
    } else {
        tile.symbolName = QStringLiteral("doc");
    }
    return tile;
}

QString KRUploadsModel::resizerURL(const QString& fileURL)
{
    // The file's address goes in as it is: the resizer reads the rest of the path.
    return ServiceBaseURL() + QStringLiteral("/photos/200/") + fileURL;
}

QString KRUploadsModel::thumbnailURLFor(const KRUpload& upload)
{
    return upload.thumbnail_url().isEmpty() ? resizerURL(upload.url()) : upload.thumbnail_url();
}

void KRUploadsModel::loadThumbnailIfNeeded(int row)
{
    const Upload upload = uploadAt(row);
    if (!upload || m_requested.contains(upload.get()))
        return;
    if (upload->isPhoto() && upload->cachedImage().isNull()) {
        m_requested.insert(upload.get());
        fetchPicture(upload, row, thumbnailURLFor(*upload), Picture::Thumbnail, upload->url());
    } else if (upload->isVideo() && upload->cachedPoster().isNull() && !upload->poster_url().isEmpty()) {
        m_requested.insert(upload.get());
        fetchPicture(upload, row, resizerURL(upload->poster_url()), Picture::Poster, QString());
    }
}

void KRUploadsModel::fetchPicture(const Upload& upload, int row, const QString& url, Picture kind,
                                  const QString& fallback)
{
    // Pictures come from the web only, as avatars do.
    if (!KRUserCache::isFetchableURL(QUrl(url))) {
        if (!fallback.isEmpty())
            fetchPicture(upload, row, fallback, kind, QString());
        return;
    }
    // A plain GET, as for avatars: no token, no cookies, no service header fields.
    HttpRequest request(QStringLiteral("GET"), url);
    request.setMaximumBodySize(kMaximumPictureBytes);
    request.setUsesCookies(false);
    QPointer<KRUploadsModel> self(this);
    HttpClient::shared().execute(request, [self, upload, row, kind, fallback](const HttpResponse& response) {
        // Decoded and scaled here, on the client's completion thread; the main thread
        // only stores the result, and this thread never waits for it.
        const QImage image = pictureFrom(response);
        Dispatch::main(self, [self, upload, row, kind, fallback, image] {
            if (image.isNull()) {
                if (!fallback.isEmpty())
                    self->fetchPicture(upload, row, fallback, kind, QString());
                return;
            }
            if (kind == Picture::Thumbnail)
                upload->setCachedImage(image);
            else
                upload->setCachedPoster(image);
            self->reloadUploadIfCurrent(upload, row);
        });
    });
}

void KRUploadsModel::reloadUploadIfCurrent(const Upload& upload, int row)
{
    if (row < 0 || row >= m_uploads.size() || m_uploads.at(row) != upload)
        return;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}
