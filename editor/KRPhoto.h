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
    // The re-encoded movie, a temporary file of this attachment.
    QString tempVideoPath;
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

    static std::shared_ptr<KRPhoto> initWithThumbnail(const QImage& image);
    // The attachment for a file, by its extension: a video ("mov", "m4v", "mp4")
    // without picture yet, a GIF or PNG as read, any other image reduced to the
    // scale limit (without picture when it cannot be read).
    static std::shared_ptr<KRPhoto> attachmentForFile(const QString& path);
    static bool isVideoPath(const QString& path);

    // The longest side a photo keeps once attached: 3000 on a premium plan, else 1800.
    static int photoScaleLimit();

    // The picture as JPEG at quality 80; empty without a picture.
    QByteArray jpegData() const;
    // What an upload sends: the file of a GIF or PNG (its picture as JPEG when
    // the file cannot be read), the JPEG of anything else.
    QByteArray uploadData() const;
    // The upload's file name: the file's own for a GIF or PNG, else none.
    QString uploadFilename() const;

    // A length made even and at least 2, as video encoders need.
    static int evenVideoDimension(double length);
    // The size of a re-encoded movie: at most 1920 × 1080 (1080 × 1920 upright),
    // never enlarged, H.264 High 4.0 at 3 Mbit/s; 640 × 480 without a size.
    static VideoSettings videoSettingsForSize(const QSizeF& displaySize);
    // Mono AAC at 44.1 kHz, 128 kbit/s.
    static AudioSettings audioSettings();

    // Re-encodes `videoAsset` into a new file of a "Quillby-" temporary folder,
    // upright and within the size box; the completion runs once on the main
    // thread with the file (then `tempVideoPath`), or with the reason it failed.
    void transcodeVideo(std::function<void(const QString& outputPath, const QString& error)> completion);

    // Deletes the re-encoded movie when it is a regular file; the path is kept.
    void removeTemporaryVideo();

    // Makes sure the photo is on the hosted blog of `destinationUID`; the
    // completion gets true once `publishedURL` is set. A second call while the
    // upload runs waits for the same upload. Completions run on the main thread.
    void uploadForAltTextWithCompletion(const QString& destinationUID, std::function<void(bool)> completion);
    // Deletes the early or send-time upload of this attachment from the blog,
    // after a running upload ends; nothing for an undeletable record. The
    // completion always runs, on the main thread.
    void removeUploadWithCompletion(std::function<void()> completion);
};

using KRPhotoRef = std::shared_ptr<KRPhoto>;
Q_DECLARE_METATYPE(KRPhotoRef)
