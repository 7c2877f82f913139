#include "editor/KRPhoto.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include "editor/KRMediaEndpoint.h"
#include "platform/AppFolders.h"
#include "platform/Dispatch.h"
#include "platform/Uuid.h"
#include "platform/VideoReencoder.h"
#include "shell/helpers/ImageExtensions.h"
#include "shell/accounts/KRSettings.h"

std::shared_ptr<KRPhoto> KRPhoto::initWithThumbnail(const QImage& image)
{
    auto photo = std::make_shared<KRPhoto>();
    photo->thumbnailImage = image;
    photo->altText = QStringLiteral("");
    return photo;
}

bool KRPhoto::isVideoPath(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return extension == QLatin1String("mov") || extension == QLatin1String("m4v") || extension == QLatin1String("mp4");
}

std::shared_ptr<KRPhoto> KRPhoto::attachmentForFile(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (isVideoPath(path)) {
        auto video = initWithThumbnail(QImage());
        video->videoAsset = path;
        video->isVideo = true;
        return video;
    }
    QImage image(path);
    if (extension == QLatin1String("gif") || extension == QLatin1String("png")) {
        auto photo = initWithThumbnail(image);
        photo->fileURL = QUrl::fromLocalFile(path);
        photo->isGIF = extension == QLatin1String("gif");
        photo->isPNG = !photo->isGIF;
        return photo;
    }
    if (!image.isNull())
        image = kr_scaleToSmallestDimension(image, photoScaleLimit());
    return initWithThumbnail(image);
}

int KRPhoto::photoScaleLimit()
{
    return KRSettings::isPremium() ? 3000 : 1800;
}

QByteArray KRPhoto::jpegData() const
{
    if (thumbnailImage.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha: a transparent picture goes on white, not black.
    QImage opaque = thumbnailImage;
    if (opaque.hasAlphaChannel()) {
        opaque = QImage(thumbnailImage.size(), QImage::Format_RGB32);
        opaque.setDevicePixelRatio(thumbnailImage.devicePixelRatio());
        opaque.fill(Qt::white);
        QPainter(&opaque).drawImage(0, 0, thumbnailImage);
    }
    if (!opaque.save(&buffer, "JPEG", 80))
        return {};
    return bytes;
}

QByteArray KRPhoto::uploadData() const
{
    if ((isGIF || isPNG) && fileURL.isLocalFile()) {
        QFile file(fileURL.toLocalFile());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            if (!bytes.isEmpty())
                return bytes;
        }
    }
    return jpegData();
}

QString KRPhoto::uploadFilename() const
{
    if (!fileURL.isValid())
        return QString();
    return QFileInfo(fileURL.path()).fileName();
}

int KRPhoto::evenVideoDimension(double length)
{
    const double whole = std::floor(length);
    if (!(whole >= 3))
        return 2;
    const auto value = static_cast<long long>(std::min(whole, 1.0e9));
    return static_cast<int>(value & ~1LL);
}

VideoSettings KRPhoto::videoSettingsForSize(const QSizeF& displaySize)
{
    VideoSettings settings;
    settings.codec = QStringLiteral("h264");
    settings.averageBitRate = 3000000;
    settings.profile = QStringLiteral("high");
    settings.level = 40;
    const double w = displaySize.width();
    const double h = displaySize.height();
    if (!(w > 0) || !(h > 0)) {
        settings.width = 640;
        settings.height = 480;
        return settings;
    }
    // Upright movies fit a tall box; squares count as landscape.
    const double boxWidth = h > w ? 1080 : 1920;
    const double boxHeight = h > w ? 1920 : 1080;
    const double scale = std::min({boxWidth / w, boxHeight / h, 1.0});
    settings.width = evenVideoDimension(w * scale);
    settings.height = evenVideoDimension(h * scale);
    return settings;
}

AudioSettings KRPhoto::audioSettings()
{
    return AudioSettings{QStringLiteral("aac"), 1, 44100, 128000};
}

void KRPhoto::transcodeVideo(std::function<void(const QString& outputPath, const QString& error)> completion)
{
    QString problem;
    const QString folder = AppFolders::makeTemporarySubfolder(QStringLiteral("Quillby-"), &problem);
    if (folder.isEmpty()) {
        Dispatch::main([completion, problem] { completion(QString(), problem); });
        return;
    }
    const QString output = folder + QLatin1Char('/') + Uuid::newString() + QStringLiteral(".mov");
    const QSize size = VideoReencoder::displaySize(videoAsset);
    std::weak_ptr<KRPhoto> weak = weak_from_this();
    VideoReencoder::reencodeInBackground(videoAsset, output, videoSettingsForSize(size), audioSettings(),
                                         [weak, completion](const VideoReencoder::Result& result) {
                                             const KRPhotoRef self = weak.lock();
                                             if (self && result.succeeded)
                                                 self->tempVideoPath = result.outputPath;
                                             else if (result.succeeded)
                                                 QFile::remove(result.outputPath); // nobody holds it any more
                                             completion(result.succeeded ? result.outputPath : QString(),
                                                        result.error);
                                         });
}

void KRPhoto::removeTemporaryVideo()
{
    if (tempVideoPath.isEmpty())
        return;
    const QFileInfo info(tempVideoPath);
    if (info.isFile() && !info.isSymLink())
        QFile::remove(tempVideoPath);
}

void KRPhoto::uploadForAltTextWithCompletion(const QString& destinationUID, std::function<void(bool)> completion)
{
    if (isUploadingForAltText) {
        altUploadCompletions.append(std::move(completion));
        return;
    }
    if (!publishedURL.isEmpty()) {
        completion(true);
        return;
    }
    const QByteArray data = uploadData();
    const KRPhotoRef self = weak_from_this().lock();
    if (data.isEmpty() || !self) {
        completion(false);
        return;
    }
    isUploadingForAltText = true;
    altUploadCompletions = {std::move(completion)};
    const QString destination = destinationUID.isNull() ? QStringLiteral("") : destinationUID;
    KRMediaEndpoint::uploadImage(
        data, uploadFilename(), destination, isVideo, isGIF, isPNG,
        [self, destination](const KRMediaEndpoint::UploadResult& result) {
            Dispatch::main([self, destination, result] {
                if (result.succeeded) {
                    self->publishedURL = result.url;
                    self->publishedDestinationUID = destination;
                }
                self->isUploadingForAltText = false;
                const QList<std::function<void(bool)>> waiting = std::exchange(self->altUploadCompletions, {});
                for (const auto& waiter : waiting)
                    waiter(result.succeeded);
            });
        });
}

void KRPhoto::removeUploadWithCompletion(std::function<void()> completion)
{
    if (isUploadingForAltText) {
        std::weak_ptr<KRPhoto> weak = weak_from_this();
        altUploadCompletions.append([weak, completion](bool) {
            if (const KRPhotoRef self = weak.lock())
                self->removeUploadWithCompletion(completion);
            else
                completion();
        });
        return;
    }
    if (publishedURL.isEmpty() || isUndeletable) {
        completion();
        return;
    }
    // A file whose blog is unknown (it came with the post) is on the account's current one.
    const QString destination =
        publishedDestinationUID.isNull()
            ? KRSettings::networkingArgsForDestination().value(QStringLiteral("mp-destination")).toString()
            : publishedDestinationUID;
    KRMediaEndpoint::deleteUpload(publishedURL, destination,
                                  [completion](const HttpResponse&) { Dispatch::main(completion); });
}
