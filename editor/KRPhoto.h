#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "platform/VideoSettings.h"
#include "platform/WorkQueue.h"

// One attachment of a post: a photo, GIF, PNG or video, either published on the
// blog already (its address and alt text) or still to upload. Made and used on
// the main thread, always through a KRPhotoRef (its requests hold it by that).
class KRPhoto : public std::enable_shared_from_this<KRPhoto>
{
public:
    // The picture shown and uploaded: a photo reduced to the scale limit, a GIF
    // or PNG as read, a video's first frame; null for a video until that exists
    // and for a record known only by its address.
    QImage thumbnailImage;
    QString publishedURL;
    // Null for a record made plainly; "" from initWithThumbnail.
    QString altText;
    // The local file of a GIF or PNG, uploaded byte for byte under its own name.
    QUrl fileURL;
    // The movie to upload: the picked file, then the re-encoded one.
    QString videoAsset;
    bool isVideo = false;
    bool isGIF = false;
    bool isPNG = false;
    // Its file belongs to the media library or a saved draft: removing it from a
    // post must not delete it.
    bool isUndeletable = false;
    // The re-encoded movie, a temporary file of this attachment, in a folder
    // of its own (registered, so that a crash leaves nothing for good).
    QString tempVideoPath;
    QString tempVideoFolder;
    // The picture is still being read from its file, off the interface thread.
    bool isLoadingPicture = false;
    // The picture made small for the attachment strip (null: use the picture).
    QImage stripImage;
    // The preview's copy of the picture (a file the preview wrote for it).
    QString previewPath;
    // A registered temporary folder that holds only this attachment's file (a
    // pasted picture's), deleted with it.
    QString ownedFolder;
    // Its post let go of it (removed, or the editor closed): nothing more is
    // written for it, and everything it owned is gone.
    bool isDiscarded = false;
    // The blog (its "mp-destination") that `publishedURL` was uploaded to.
    QString publishedDestinationUID;

    // The video's pieces were all accepted and finished: a later send waits for
    // its processing instead of sending it again. The streams the blog listed
    // before it was sent; the processed video is the first new one.
    bool isVideoUploadFinished = false;
    QStringList streamURLsBeforeUpload;

    // Uploaded early so that its description can be generated; the callers
    // waiting for that upload.
    bool isUploadingForAltText = false;
    QList<std::function<void(bool)>> altUploadCompletions;
    // Its file on the blog was deleted (or the delete is on its way): never again.
    bool isUploadDeleted = false;

    KRPhoto() = default;
    // A re-encoding still running is stopped.
    ~KRPhoto();
    KRPhoto(const KRPhoto&) = delete;
    KRPhoto& operator=(const KRPhoto&) = delete;

    static std::shared_ptr<KRPhoto> initWithThumbnail(const QImage& image);
    // The attachment for a file, by its extension: a video ("mov", "m4v", "mp4")
    // without picture yet, a GIF or PNG as read, any other image reduced to the
    // scale limit (without picture when it cannot be read).
    static std::shared_ptr<KRPhoto> attachmentForFile(const QString& path);
    // The same record without reading the file: a photo, GIF or PNG is marked
    // as loading its picture, which readPicture() gives.
    static std::shared_ptr<KRPhoto> recordForFile(const QString& path);
    static bool isVideoPath(const QString& path);

    // The longest side a photo keeps once attached: 3000 on a premium plan, else 1800.
    static int photoScaleLimit();

    // The picture of an image file as attachmentForFile() makes it (reduced to
    // `scaleLimit` unless it is a GIF or PNG), and its small copy for the strip.
    // Any thread.
    struct Picture
    {
        QImage image;
        QImage stripImage;
    };
    static Picture readPicture(const QString& path, int scaleLimit);
    // Reads the picture of `path` on the picture queue; on the main thread it
    // becomes this record's and `completion` runs, unless the record was
    // discarded meanwhile (then nothing is read, or the result is dropped).
    void loadPicture(const QString& path, std::function<void()> completion);
    // Runs `then` once the picture is no longer being read (at once when it is not).
    void whenPictureReady(std::function<void()> then);
    // A copy whose shorter side is at most three times a strip item's side (the
    // picture itself when it is that small already). Any thread.
    static QImage stripPicture(const QImage& image);
    // Where pictures are read, scaled and encoded: a few threads of their own,
    // so that ten large photos neither hold the shared pool nor fill the memory at once.
    static WorkQueue& pictureQueue();

    // The picture as JPEG at quality 80; empty without a picture.
    QByteArray jpegData() const;
    static QByteArray jpegDataForImage(const QImage& image);
    // What an upload sends: the file of a GIF or PNG (its picture as JPEG when
    // the file cannot be read), the JPEG of anything else.
    QByteArray uploadData() const;
    // The same, made on the picture queue once the picture has been read; the
    // completion runs on the main thread.
    void prepareUploadData(std::function<void(const QByteArray& data)> completion);
    // Whether there is anything an upload could send (a picture, or the file of
    // a GIF or PNG); a picture still being read counts.
    bool hasUploadSource() const;
    // The upload's file name: the file's own for a GIF or PNG, else none.
    QString uploadFilename() const;

    // A length made even and at least 2, as video encoders need.
    static int evenVideoDimension(double length);
    // The size of a re-encoded movie: at most 1920 × 1080 (1080 × 1920 upright),
    // never enlarged, H.264 High 4.0 at 3 Mbit/s; 640 × 480 without a size.
    static VideoSettings videoSettingsForSize(const QSizeF& displaySize);
    // Mono AAC at 44.1 kHz, 128 kbit/s.
    static AudioSettings audioSettings();

    // Re-encodes `videoAsset` on the re-encoding queue into a new file of a
    // registered "Quillby-" temporary folder, upright and within the size box.
    // The completion runs once on the main thread with the file (then
    // `tempVideoPath`) and its first picture, or with the reason it failed; it
    // never runs once the re-encoding is cancelled.
    void transcodeVideo(std::function<void(const QString& outputPath, const QImage& firstFrame, const QString& error)>
                            completion);
    bool isTranscoding() const { return bool(m_transcoding); }
    // Stops the re-encoding; what it wrote and its folder are deleted.
    void cancelTranscode();

    // Deletes the re-encoded movie when it is a regular file, and its folder
    // once empty; the path is kept.
    void removeTemporaryVideo();
    // Deletes a registered temporary folder of ours with what it holds, and
    // forgets it once it is gone (one that could not go stays listed, so that
    // the clean-up at quit tries again).
    static void deleteTemporaryFolder(const QString& folder);
    // The attachment left its post: its re-encoding stops and every temporary
    // file it owns goes (its movie and that movie's folder, the preview's copy,
    // the folder it was pasted into). Its upload on the blog is left alone.
    void discard();

    // Makes sure the photo is on the hosted blog of `destinationUID`; the
    // completion gets true once `publishedURL` is set. A second call while the
    // upload runs waits for the same upload. Completions run on the main thread.
    void uploadForAltTextWithCompletion(const QString& destinationUID, std::function<void(bool)> completion);
    // Deletes the early or send-time upload of this attachment from the blog,
    // after a running upload ends; nothing for an undeletable record. The
    // completion always runs, on the main thread.
    void removeUploadWithCompletion(std::function<void()> completion);

private:
    WorkQueue::TicketRef m_transcoding;
    WorkQueue::TicketRef m_loadingPicture;
    QList<std::function<void()>> m_pictureWaiters;
    void pictureLoadEnded();
};

using KRPhotoRef = std::shared_ptr<KRPhoto>;
Q_DECLARE_METATYPE(KRPhotoRef)
