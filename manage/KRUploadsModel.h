#pragma once

#include <memory>

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QStringList>

#include "shell/records/KRUpload.h"
#include "timeline/KRPhotoTile.h"

// The uploads the grid shows, one item per record in the listing's order, and
// their pictures: a record's thumbnail (or a video's poster) is fetched the first
// time its item is drawn, decoded off the main thread and kept on the record; the
// item is redrawn only while that very record still sits at its row.
class KRUploadsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using Upload = std::shared_ptr<KRUpload>;

    // Files dragged out of the grid carry their HTML snippet as this type.
    static inline const QString kDragType = QStringLiteral("text/plain");

    explicit KRUploadsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    const QList<Upload>& uploads() const { return m_uploads; }
    Upload uploadAt(int row) const { return m_uploads.value(row); }
    // Every record is shown, also one without a URL.
    void replaceUploads(const QList<Upload>& uploads);
    // Adds the records whose URLs are neither empty nor shown yet, in order, as new
    // rows (no reset, so the selection stays); how many were added.
    int appendUploads(const QList<Upload>& uploads);

    // How a record's item looks: a photo its picture; a video its poster faded
    // under "film"; audio "waveform"; any other file "doc".
    static KRPhotoTile tileFor(const KRUpload& upload);
    // Where a photo's thumbnail comes from first: the CDN's copy, else the service's resizer.
    static QString thumbnailURLFor(const KRUpload& upload);
    static QString resizerURL(const QString& fileURL);

    // Starts fetching the row's picture when it has none yet and none was asked for.
    void loadThumbnailIfNeeded(int row);
    // Redraws the row only while `upload` is still the record there.
    void reloadUploadIfCurrent(const Upload& upload, int row);

private:
    enum class Picture { Thumbnail, Poster };
    void fetchPicture(const Upload& upload, int row, const QString& url, Picture kind, const QString& fallback);

    QList<Upload> m_uploads;
    // Records whose picture was asked for, so a repaint never asks again.
    QSet<const KRUpload*> m_requested;
};
