/*
 * Keeps one attachment of a post from picked file to published address. A record is made from a
 * path, its picture is read on a work queue, and whoever needs the picture waits through
 * whenPictureReady. Uploads take their bytes from prepareUploadData, which sends GIF and PNG files
 * as they are and turns other pictures into JPEG; movies are re-encoded into a temporary folder of
 * their own. Results are stored in the record on the main thread for pictures and uploads, and
 * background work on pictures and movies holds weak pointers, so it does not keep a dropped record
 * alive.
 */
#include "editor/KRPhoto.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include "editor/KRMediaEndpoint.h"
#include "platform/AppFolders.h"
#include "platform/Dispatch.h"
#include "platform/FolderTree.h"
#include "platform/Uuid.h"
#include "platform/VideoReencoder.h"
#include "shell/helpers/ImageExtensions.h"
#include "shell/accounts/KRSettings.h"

// Stops a running re-encoding and deletes its folder. A finished movie is not touched here;
// discard() or removeTemporaryVideo() deletes that.
KRPhoto::~KRPhoto()
{
    cancelTranscode();
}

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

// Reads no pixels. A picture comes back with isLoadingPicture set, so whenPictureReady queues its
// callers until loadPicture finishes, or until the flag is cleared by hand as attachmentForFile
// does.
std::shared_ptr<KRPhoto> KRPhoto::recordForFile(const QString& path)
{
    if (isVideoPath(path)) {
        auto video = initWithThumbnail(QImage());
        video->videoAsset = path;
        video->isVideo = true;
        return video;
    }
    const QString extension = QFileInfo(path).suffix().toLower();
    auto photo = initWithThumbnail(QImage());
    // fileURL is what lets uploadData send the file's own bytes. A "jpg" gets none, so it is
    // uploaded from thumbnailImage and has no upload file name.
    if (extension == QLatin1String("gif") || extension == QLatin1String("png")) {
        photo->fileURL = QUrl::fromLocalFile(path);
        photo->isGIF = extension == QLatin1String("gif");
        photo->isPNG = !photo->isGIF;
    }
    photo->isLoadingPicture = true;
    return photo;
}

// Does the same as recordForFile followed by loadPicture, but decodes on the calling thread and
// returns a finished record.
std::shared_ptr<KRPhoto> KRPhoto::attachmentForFile(const QString& path)
{
    const KRPhotoRef photo = recordForFile(path);
    if (photo->isVideo)
        return photo;
    const Picture picture = readPicture(path, photoScaleLimit());
    photo->thumbnailImage = picture.image;
    photo->stripImage = picture.stripImage;
    photo->isLoadingPicture = false;
    return photo;
}

KRPhoto::Picture KRPhoto::readPicture(const QString& path, int scaleLimit)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    QImage image(path);
    // GIF and PNG keep their size, as their files are uploaded unchanged anyway.
    if (!image.isNull() && extension != QLatin1String("gif") && extension != QLatin1String("png"))
        image = kr_scaleToSmallestDimension(image, scaleLimit);
    return {image, stripPicture(image)};
}

void KRPhoto::loadPicture(const QString& path, std::function<void()> completion)
{
    isLoadingPicture = true;
    // Looked up here rather than in the job, so the worker does not touch the settings.
    const int limit = photoScaleLimit();
    std::weak_ptr<KRPhoto> weak = weak_from_this();
    m_loadingPicture = pictureQueue().async([weak, path, limit, completion](const WorkQueue::TicketRef& ticket) {
        const Picture picture = readPicture(path, limit);
        Dispatch::main([weak, ticket, picture, completion] {
            const KRPhotoRef self = weak.lock();
            // Checked again on the main thread, because the load can be cancelled after decoding
            // ended but before this ran. discard() has then already released the waiters, and
            // completion is not called.
            if (!self || ticket->isCancelled() || self->isDiscarded)
                return;
            self->m_loadingPicture.reset();
            self->thumbnailImage = picture.image;
            self->stripImage = picture.stripImage;
            // Runs before the waiters, so they see whatever it changed. The loading flag is still
            // set at this point: a whenPictureReady call made inside completion is queued and runs
            // right after it.
            completion();
            self->pictureLoadEnded();
        });
    });
}

void KRPhoto::pictureLoadEnded()
{
    isLoadingPicture = false;
    // The list is emptied before the calls, so a waiter can safely change it. With the flag
    // already cleared, a whenPictureReady call from a waiter runs at once.
    for (const auto& waiter : std::exchange(m_pictureWaiters, {}))
        waiter();
}

// May call `then` before it returns, when no picture is loading.
void KRPhoto::whenPictureReady(std::function<void()> then)
{
    if (isLoadingPicture)
        m_pictureWaiters.append(std::move(then));
    else
        then();
}

QImage KRPhoto::stripPicture(const QImage& image)
{
    // Sharp on a screen of three device pixels per point.
    constexpr int kSide = 3 * 100;
    // Scales the shorter side down to 300 and lets the longer one follow: 4000 x 3000 becomes 400
    // x 300. A picture of 1000 x 280 stays as it is, since it is never enlarged.
    if (image.isNull() || std::min(image.width(), image.height()) <= kSide)
        return image;
    return image.scaled(QSize(kSide, kSide), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

// Shared by loading pictures and by making upload data, which keeps both off the main thread.
WorkQueue& KRPhoto::pictureQueue()
{
    static WorkQueue* const queue = new WorkQueue(QStringLiteral("Attachment pictures"), 2); // lives as long as the process
    return *queue;
}

int KRPhoto::photoScaleLimit()
{
    return KRSettings::isPremium() ? 3000 : 1800;
}

QByteArray KRPhoto::jpegData() const
{
    return jpegDataForImage(thumbnailImage);
}

QByteArray KRPhoto::jpegDataForImage(const QImage& image)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha: a transparent picture goes on white, not black.
    QImage opaque = image;
    if (opaque.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        // The canvas needs the same ratio as the picture. Without it a 200 x 200 picture of ratio
        // 2 would be drawn 100 x 100 in the corner, with white around it.
        opaque.setDevicePixelRatio(image.devicePixelRatio());
        opaque.fill(Qt::white);
        QPainter(&opaque).drawImage(0, 0, image);
    }
    if (!opaque.save(&buffer, "JPEG", 80))
        return {};
    return bytes;
}

namespace {

// Takes values instead of a record, so it can run on the work queue. A file that is missing,
// unreadable or empty falls back to a JPEG of the image, and a null image then gives empty data.
QByteArray uploadDataOf(const QImage& image, const QUrl& fileURL, bool ownFile)
{
    if (ownFile && fileURL.isLocalFile()) {
        QFile file(fileURL.toLocalFile());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            if (!bytes.isEmpty())
                return bytes;
        }
    }
    return KRPhoto::jpegDataForImage(image);
}

} // namespace

QByteArray KRPhoto::uploadData() const
{
    return uploadDataOf(thumbnailImage, fileURL, isGIF || isPNG);
}

bool KRPhoto::hasUploadSource() const
{
    // A picture still loading counts as a source though it may turn out unreadable, so callers
    // must still expect empty data later.
    return isLoadingPicture || !thumbnailImage.isNull() || ((isGIF || isPNG) && fileURL.isLocalFile());
}

void KRPhoto::prepareUploadData(std::function<void(const QByteArray& data)> completion)
{
    std::weak_ptr<KRPhoto> weak = weak_from_this();
    whenPictureReady([weak, completion = std::move(completion)] {
        const KRPhotoRef self = weak.lock();
        if (!self) {
            completion({});
            return;
        }
        // Image, address and flags are copied on this side, so the worker reads nothing from a
        // record that may change or go away meanwhile.
        pictureQueue().async([image = self->thumbnailImage, url = self->fileURL, ownFile = self->isGIF || self->isPNG,
                              completion](const WorkQueue::TicketRef&) {
            const QByteArray data = uploadDataOf(image, url, ownFile);
            Dispatch::main([completion, data] { completion(data); });
        });
    });
}

QString KRPhoto::uploadFilename() const
{
    if (!fileURL.isValid())
        return QString();
    return QFileInfo(fileURL.path()).fileName();
}

// Rounds down to an even number, at least 2: 607.5 becomes 607, then 606. The negated test also
// sends NaN to 2, and the cap keeps huge or infinite lengths within what the casts can hold.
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
    // Written as negations so that NaN sizes get the fallback as well.
    if (!(w > 0) || !(h > 0)) {
        settings.width = 640;
        settings.height = 480;
        return settings;
    }
    // Upright movies fit a tall box; squares count as landscape.
    const double boxWidth = h > w ? 1080 : 1920;
    const double boxHeight = h > w ? 1920 : 1080;
    // The tighter side decides, and 1.0 keeps small movies from growing. For 4000 x 3000 the
    // factors are 0.48 and 0.36, so the movie becomes 1440 x 1080.
    const double scale = std::min({boxWidth / w, boxHeight / h, 1.0});
    settings.width = evenVideoDimension(w * scale);
    settings.height = evenVideoDimension(h * scale);
    return settings;
}

AudioSettings KRPhoto::audioSettings()
{
    return AudioSettings{QStringLiteral("aac"), 1, 44100, 128000};
}

void KRPhoto::transcodeVideo(
    std::function<void(const QString& outputPath, const QImage& firstFrame, const QString& error)> completion)
{
    // Must come first: the ticket and folder of an earlier run are overwritten below, and could
    // then no longer be cancelled or deleted.
    cancelTranscode();
    QString problem;
    const QString folder = AppFolders::makeTemporarySubfolder(QStringLiteral("Quillby-"), &problem);
    if (folder.isEmpty()) {
        Dispatch::main([completion, problem] { completion(QString(), QImage(), problem); });
        return;
    }
    // Left behind by a crash, it goes when the program next quits.
    KRSettings::addTemporaryFolder(folder);
    tempVideoFolder = folder;
    VideoReencoder::Job job;
    job.input = videoAsset;
    job.output = folder + QLatin1Char('/') + Uuid::newString() + QStringLiteral(".mov");
    job.videoSettings = [](const QSize& size) { return videoSettingsForSize(size); };
    job.audio = audioSettings();
    job.readFirstFrame = true;
    std::weak_ptr<KRPhoto> weak = weak_from_this();
    m_transcoding = VideoReencoder::reencodeInBackground(job, [weak, completion](const VideoReencoder::Result& result) {
        const KRPhotoRef self = weak.lock();
        if (self) {
            // Cleared before removeTemporaryVideo below, which leaves the folder alone as long as
            // a job is set.
            self->m_transcoding.reset();
            if (result.succeeded)
                self->tempVideoPath = result.outputPath;
        } else if (result.succeeded) {
            QFile::remove(result.outputPath); // nobody holds it any more
        }
        completion(result.succeeded ? result.outputPath : QString(), result.firstFrame, result.error);
        // A failed re-encoding leaves an empty folder.
        if (self && !result.succeeded)
            self->removeTemporaryVideo();
    });
}

void KRPhoto::cancelTranscode()
{
    // A finished job has cleared its ticket already, so its movie and folder survive this call.
    if (const WorkQueue::TicketRef running = std::exchange(m_transcoding, nullptr))
        running->cancel();
    else
        return;
    // What the re-encoding wrote goes with its folder; a job still writing finds it gone.
    deleteTemporaryFolder(std::exchange(tempVideoFolder, QString()));
}

void KRPhoto::removeTemporaryVideo()
{
    if (!tempVideoPath.isEmpty()) {
        const QFileInfo info(tempVideoPath);
        if (info.isFile() && !info.isSymLink())
            QFile::remove(tempVideoPath);
    }
    // The folder was made for this movie alone.
    if (!tempVideoFolder.isEmpty() && !m_transcoding) {
        // rmdir takes just an empty folder. If something else is inside, the folder stays on disk,
        // stays registered and stays in tempVideoFolder.
        if (!QFileInfo::exists(tempVideoFolder) || QDir().rmdir(tempVideoFolder)) {
            KRSettings::removeTemporaryFolder(tempVideoFolder);
            tempVideoFolder.clear();
        }
    }
}

void KRPhoto::deleteTemporaryFolder(const QString& folder)
{
    if (folder.isEmpty())
        return;
    // Only a folder the clean-up at quit would delete too: never one elsewhere.
    if (!KRSettings::isDeletableTemporaryFolder(folder)) {
        // A folder that is already gone needs no entry in the list; one that exists but may not be
        // deleted keeps both its files and its entry.
        if (!QFileInfo::exists(folder))
            KRSettings::removeTemporaryFolder(folder);
        return;
    }
    // The entry goes only after a successful removal, so a folder that could not be deleted is
    // still known to the settings.
    if (FolderTree::remove(folder))
        KRSettings::removeTemporaryFolder(folder);
}

void KRPhoto::discard()
{
    // Set before the waiters are released, so they can tell that the record was dropped.
    isDiscarded = true;
    // Those waiting for the picture go on without one.
    if (const WorkQueue::TicketRef loading = std::exchange(m_loadingPicture, nullptr)) {
        loading->cancel();
        pictureLoadEnded();
    }
    // Comes before removeTemporaryVideo, which would skip the folder of a job still running.
    cancelTranscode();
    removeTemporaryVideo();
    const QString temporary = AppFolders::temporaryFolder();
    // A preview can be the user's own file, so it is deleted only inside the temporary folder and
    // when it is a plain file, not a link.
    if (!previewPath.isEmpty() && !temporary.isEmpty() && AppFolders::isInsideFolder(previewPath, temporary)) {
        const QFileInfo info(previewPath);
        if (info.isFile() && !info.isSymLink())
            QFile::remove(previewPath);
    }
    deleteTemporaryFolder(std::exchange(ownedFolder, QString()));
}

// Calls made during an upload join it and get its outcome, including the blog the first call
// chose. A file that already has an address answers true at once, without a request.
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
    // Held strongly by the steps below, so the record lives until the upload is answered. A record
    // not owned by a shared_ptr gives null here and reports failure.
    const KRPhotoRef self = weak_from_this().lock();
    if (!hasUploadSource() || !self) {
        completion(false);
        return;
    }
    isUploadingForAltText = true;
    altUploadCompletions = {std::move(completion)};
    // Stored with the address on success. It must not be null, because removeUploadWithCompletion
    // takes a null blog to mean an unknown one and uses the account's current blog.
    const QString destination = destinationUID.isNull() ? QStringLiteral("") : destinationUID;
    const auto finish = [self, destination](const KRMediaEndpoint::UploadResult& result) {
        if (result.succeeded) {
            self->publishedURL = result.url;
            self->publishedDestinationUID = destination;
        }
        // Flag and list are reset before the waiters run, so that a waiter can start a new upload
        // or a removal. The removal queued by removeUploadWithCompletion would otherwise just
        // queue itself again.
        self->isUploadingForAltText = false;
        const QList<std::function<void(bool)>> waiting = std::exchange(self->altUploadCompletions, {});
        for (const auto& waiter : waiting)
            waiter(result.succeeded);
    };
    // The JPEG is made off the interface thread; the upload waits for it.
    prepareUploadData([self, destination, finish](const QByteArray& data) {
        if (data.isEmpty()) {
            finish({false, QString(), QString()});
            return;
        }
        KRMediaEndpoint::uploadImage(data, self->uploadFilename(), destination, self->isVideo, self->isGIF,
                                     self->isPNG, [finish](const KRMediaEndpoint::UploadResult& result) {
                                         // The answer arrives on an HTTP thread, while finish
                                         // changes the record and runs the callers' completions,
                                         // so it moves to the main thread.
                                         Dispatch::main([finish, result] { finish(result); });
                                     });
    });
}

void KRPhoto::removeUploadWithCompletion(std::function<void()> completion)
{
    if (isUploadingForAltText) {
        std::weak_ptr<KRPhoto> weak = weak_from_this();
        // Tries again once the upload has ended, whatever its outcome: after a success there is an
        // address to delete, after a failure the second call completes straight away.
        altUploadCompletions.append([weak, completion](bool) {
            if (const KRPhotoRef self = weak.lock())
                self->removeUploadWithCompletion(completion);
            else
                completion();
        });
        return;
    }
    // Deleted already (or on its way): a second delete would only fail, or hit a
    // file that a later upload was given the same address.
    if (publishedURL.isEmpty() || isUndeletable || isUploadDeleted) {
        completion();
        return;
    }
    // Set before the request goes out, so a second call meanwhile sends nothing. It stays set even
    // when the request fails, as the answer is ignored and completion runs either way.
    isUploadDeleted = true;
    // A file whose blog is unknown (it came with the post) is on the account's current one.
    const QString destination =
        publishedDestinationUID.isNull()
            ? KRSettings::networkingArgsForDestination().value(QStringLiteral("mp-destination")).toString()
            : publishedDestinationUID;
    KRMediaEndpoint::deleteUpload(publishedURL, destination,
                                  [completion](const HttpResponse&) { Dispatch::main(completion); });
}
