#pragma once

#include <memory>

#include <QImage>
#include <QMetaType>
#include <QString>

// One attachment of a post: a photo or a video, either published on the blog
// already (its address and alt text) or still to upload.
class KRPhoto
{
public:
    QString publishedURL;
    QString altText;
    // Its file belongs to the media library or a saved draft: removing it from a
    // post must not delete it.
    bool isUndeletable = false;
    bool isVideo = false;
    // The picture shown in the editor; a video has none until its preview is made.
    QImage thumbnailImage;
    // Uploaded early so that its description can be generated.
    bool isUploadingForAltText = false;
    // The re-encoded movie, a temporary file of this attachment.
    QString temporaryVideoPath;

    // Deletes the re-encoded movie; one already gone is fine.
    void removeTemporaryVideo();
};

using KRPhotoRef = std::shared_ptr<KRPhoto>;
Q_DECLARE_METATYPE(KRPhotoRef)
