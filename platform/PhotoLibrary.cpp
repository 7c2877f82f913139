/*
 * Lists the newest pictures under a folder, makes thumbnails, reads whole files and asks the
 * user's leave to show them. fetchNewestImages and requestThumbnail work off the main thread and
 * return through Dispatch::main, where the request table and the watcher are updated. A finished
 * listing also sets which folders are watched; a change in one emits libraryDidChange after a
 * delay, and a new listing is left to whoever receives it. The answer and the chosen folder live
 * in UserDefaults. Listing and reading do not consult the answer, so that check falls to the
 * caller.
 */
#include "platform/PhotoLibrary.h"

#include <algorithm>
#include <queue>
#include <vector>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>

#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/OpenPanel.h"
#include "platform/UserDefaults.h"

namespace {

// Not owned: an installed library must stay alive until another, or null, is installed. Null
// brings back the default one made in shared().
std::atomic<PhotoLibrary*> s_installed{nullptr};

const QString kAllowed = QStringLiteral("allowed");
const QString kRefused = QStringLiteral("refused");

const QSet<QString>& imageExtensionSet()
{
    static const QSet<QString> extensions = [] {
        QSet<QString> found;
        for (const QByteArray& format : QImageReader::supportedImageFormats())
            found.insert(QString::fromLatin1(format).toLower());
        return found;
    }();
    return extensions;
}

// Newer first; the path decides between equal times, so listings are stable.
bool isNewer(const PhotoAsset& a, const PhotoAsset& b)
{
    if (a.modificationDate != b.modificationDate)
        return a.modificationDate > b.modificationDate;
    return a.localIdentifier < b.localIdentifier;
}

QString displayedPath(const QString& path)
{
    const QString home = QDir::homePath();
    if (path == home || path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

} // namespace

PhotoLibrary::PhotoLibrary(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder), m_pool(new QThreadPool(this))
{
    // Decoding is heavy on memory bandwidth: a few threads are as fast as many.
    m_pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
}

PhotoLibrary::~PhotoLibrary()
{
    // The flags go first, so that results already waiting on the main thread are dropped. clear()
    // then discards tasks that have not started, and waitForDone() lets a running decode end
    // before the members go.
    for (const auto& cancelled : std::as_const(m_requests))
        cancelled->store(true);
    m_pool->clear();
    m_pool->waitForDone();
    Clock::current().cancel(m_changeTimer);
}

PhotoLibrary& PhotoLibrary::shared()
{
    if (PhotoLibrary* installed = s_installed.load())
        return *installed;
    // Lives as long as the application; its threads end with it.
    static PhotoLibrary* const library = new PhotoLibrary(QString(), QCoreApplication::instance());
    return *library;
}

void PhotoLibrary::install(PhotoLibrary* library)
{
    s_installed.store(library);
}

QString PhotoLibrary::folder() const
{
    if (!m_folder.isEmpty())
        return m_folder;
    // A folder given to the constructor wins over this stored choice, which is read on each call,
    // so a new choice takes effect at once.
    const QString chosen = UserDefaults::standard().stringForKey(kFolderKey);
    return chosen.isEmpty() ? defaultFolder() : chosen;
}

QString PhotoLibrary::defaultFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return pictures.isEmpty() ? QDir::homePath() + QStringLiteral("/Pictures") : pictures;
}

PhotoLibrary::Authorization PhotoLibrary::authorizationStatus()
{
    const QString stored = UserDefaults::standard().stringForKey(kAccessKey);
    if (stored == kAllowed)
        return Authorization::Authorized;
    if (stored == kRefused)
        return Authorization::Denied;
    return Authorization::NotDetermined;
}

void PhotoLibrary::setAuthorizationStatus(Authorization status)
{
    UserDefaults& defaults = UserDefaults::standard();
    switch (status) {
    case Authorization::Authorized:
        defaults.setObject(kAllowed, kAccessKey);
        break;
    case Authorization::Denied:
        defaults.setObject(kRefused, kAccessKey);
        break;
    case Authorization::NotDetermined:
        defaults.removeObjectForKey(kAccessKey);
        break;
    }
}

void PhotoLibrary::requestAuthorization(QWidget* window, std::function<void(Authorization)> completion)
{
    // One question at a time: a request made while the alert is up returns without calling its
    // completion.
    if (m_asking)
        return;
    m_asking = true;
    QString name = QGuiApplication::applicationDisplayName();
    if (name.isEmpty())
        name = QCoreApplication::applicationName();
    Alerts::Request request;
    request.title = QStringLiteral("Show Your Recent Photos?");
    request.message = QStringLiteral("%1 can show the newest pictures of %2 when you add photos to a post. "
                                     "Nothing is sent anywhere until you attach a picture.")
                          .arg(name, displayedPath(defaultFolder()));
    request.buttons = {QStringLiteral("Allow"), QStringLiteral("Choose Folder…"), QStringLiteral("Don't Allow")};
    request.window = window;
    QPointer<PhotoLibrary> self(this);
    Alerts::current().present(request, [self, completion](int response) {
        if (!self)
            return;
        self->m_asking = false;
        const auto settle = [completion](Authorization status) {
            // NotDetermined is passed on but not stored, so cancelling the folder panel leaves any
            // earlier answer as it was.
            if (status != Authorization::NotDetermined)
                setAuthorizationStatus(status);
            if (completion)
                completion(status);
        };
        if (response == Alerts::kFirstButton) {
            // The alert names the default folder, so allowing it drops an earlier choice of
            // another one.
            UserDefaults::standard().removeObjectForKey(kFolderKey);
            settle(Authorization::Authorized);
        } else if (response == Alerts::kSecondButton) {
            OpenPanel::Request panel;
            panel.message = QStringLiteral("Choose the folder of your photos");
            panel.chooseFolder = true;
            panel.directory = self->folder();
            OpenPanel::current().run(panel, [settle](const QString& path) {
                if (path.isEmpty()) {
                    settle(Authorization::NotDetermined);
                    return;
                }
                UserDefaults::standard().setObject(QDir::cleanPath(path), kFolderKey);
                settle(Authorization::Authorized);
            });
        } else {
            settle(Authorization::Denied);
        }
    });
}

QStringList PhotoLibrary::imageExtensions()
{
    QStringList extensions(imageExtensionSet().begin(), imageExtensionSet().end());
    extensions.sort();
    return extensions;
}

bool PhotoLibrary::isImageFileName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot marks a hidden file, not an extension: ".png" is refused, while "a.PNG" passes
    // where PNG is supported.
    return dot > 0 && imageExtensionSet().contains(name.mid(dot + 1).toLower());
}

QList<PhotoAsset> PhotoLibrary::newestImages(const QString& folder, int limit, QStringList* folders)
{
    if (limit <= 0 || folder.isEmpty())
        return {};
    // The oldest kept picture on top, so each newer one replaces it.
    std::priority_queue<PhotoAsset, std::vector<PhotoAsset>, decltype(&isNewer)> kept(&isNewer);
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir()) {
            // The iterator does not descend into linked folders, so they are left out of the list
            // to watch as well.
            if (folders && !info.isSymLink())
                folders->append(info.filePath());
            continue;
        }
        if (!isImageFileName(info.fileName()))
            continue;
        PhotoAsset asset{info.filePath(), info.lastModified()};
        // The heap never holds more than limit pictures. With limit 2 and pictures dated 1, 3 and
        // 2, it fills with 1 and 3, then 2 displaces 1. Draining it gives 2, 3, and the reversal
        // below 3, 2.
        if (int(kept.size()) < limit) {
            kept.push(std::move(asset));
        } else if (isNewer(asset, kept.top())) {
            kept.pop();
            kept.push(std::move(asset));
        }
    }
    QList<PhotoAsset> newest;
    newest.reserve(qsizetype(kept.size()));
    while (!kept.empty()) {
        newest.append(kept.top());
        kept.pop();
    }
    std::reverse(newest.begin(), newest.end());
    return newest;
}

void PhotoLibrary::fetchNewestImages(int limit, QObject* receiver,
                                     std::function<void(const QList<PhotoAsset>&)> completion)
{
    const QString root = folder();
    QPointer<PhotoLibrary> self(this);
    QPointer<QObject> target(receiver);
    Dispatch::background([self, target, root, limit, completion] {
        QStringList folders;
        const QList<PhotoAsset> assets = newestImages(root, limit, &folders);
        Dispatch::main([self, target, root, folders, assets, completion] {
            // The user may have chosen another folder during the walk. Its subfolders must not
            // then replace the current watches, though the pictures found are still delivered.
            if (self && self->folder() == root)
                self->watchFolders(QStringList{root} + folders);
            if (target && completion)
                completion(assets);
        });
    });
}

void PhotoLibrary::watchFolders(const QStringList& folders)
{
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { folderDidChange(); });
    }
    // The root comes first, so the cut cannot drop it; the limit counts the folders below it.
    const QStringList wanted = folders.mid(0, kMaximumWatchedFolders + 1);
    const QSet<QString> wantedSet(wanted.begin(), wanted.end());
    QStringList gone;
    for (const QString& path : m_watcher->directories()) {
        if (!wantedSet.contains(path))
            gone << path;
    }
    // Stale watches go before new ones are added, which keeps the total within the limit. Folders
    // in both lists keep their watch undisturbed.
    if (!gone.isEmpty())
        m_watcher->removePaths(gone);
    const QStringList watched = m_watcher->directories();
    QStringList added;
    for (const QString& path : wanted) {
        if (!watched.contains(path) && QFileInfo(path).isDir())
            added << path;
    }
    if (!added.isEmpty())
        m_watcher->addPaths(added);
}

void PhotoLibrary::folderDidChange()
{
    // A copy of many pictures changes the folder many times: report once it settles.
    Clock::current().cancel(m_changeTimer);
    // Each change restarts the wait, so changes closer together than kChangeDelayMs give one
    // signal, after the last of them.
    m_changeTimer = Clock::current().schedule(kChangeDelayMs, this, [this] {
        m_changeTimer = 0;
        emit libraryDidChange();
    });
}

QImage PhotoLibrary::thumbnail(const QString& path, const QSize& size, QString* error)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && !stored.isEmpty() && size.isValid() && !size.isEmpty()) {
        // The scaled size applies before the picture is turned upright.
        QSize target = size;
        // The flag is set for 270 degrees as well as 90. A 250×500 request on a 4000×2000 file
        // becomes 500×250, is decoded at that size and then turned to 250×500.
        if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
            target.transpose();
        // The larger ratio makes the picture cover the target, overflowing on one side rather than
        // leaving a gap; cropping is left to the caller. An unrotated 4000×2000 file asked for at
        // 500×500 gives 0.125 and 0.25, so it is decoded at 1000×500. A scale of 1 or more is
        // ignored, so small pictures are not enlarged.
        const qreal scale = std::max(qreal(target.width()) / stored.width(), qreal(target.height()) / stored.height());
        if (scale < 1.0) {
            reader.setScaledSize(QSize(std::max(1, int(std::ceil(stored.width() * scale))),
                                       std::max(1, int(std::ceil(stored.height() * scale)))));
        }
    }
    const QImage image = reader.read();
    if (image.isNull() && error)
        *error = reader.errorString();
    return image;
}

PhotoLibrary::RequestID PhotoLibrary::requestThumbnail(const QString& path, const QSize& size, QObject* receiver,
                                                       std::function<void(const QImage&)> completion)
{
    const RequestID id = m_nextRequest++;
    // Shared by m_requests and the task. It is tested before decoding, to save the work, and again
    // on the main thread, so that a cancel during the decode still stops the completion. A failed
    // decode is not a cancel: it passes on a null image.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_requests.insert(id, cancelled);
    QPointer<PhotoLibrary> self(this);
    QPointer<QObject> target(receiver);
    // A null QPointer cannot tell a destroyed receiver from one that was not given; the latter
    // still gets its image.
    const bool hasReceiver = receiver != nullptr;
    m_pool->start([self, target, hasReceiver, id, cancelled, path, size, completion] {
        // Scrolled away before its turn came: nothing to decode.
        if (cancelled->load())
            return;
        const QImage image = thumbnail(path, size);
        Dispatch::main([self, target, hasReceiver, id, cancelled, image, completion] {
            if (self)
                self->m_requests.remove(id);
            if (cancelled->load() || (hasReceiver && !target) || !completion)
                return;
            completion(image);
        });
    });
    return id;
}

void PhotoLibrary::cancelImageRequest(RequestID id)
{
    // An id that is unknown or already finished yields null here, so a late cancel does nothing.
    if (const auto cancelled = m_requests.take(id))
        cancelled->store(true);
}

PhotoLibrary::ImageData PhotoLibrary::imageData(const QString& path)
{
    ImageData result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    QByteArray data = file.readAll();
    // readAll() returns what it got even when reading fails midway, so the error is checked apart;
    // part of a file must not pass for the whole.
    if (file.error() != QFileDevice::NoError) {
        result.error = file.errorString();
        return result;
    }
    // The bytes read decide, not the name: the file may have changed since it was listed.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead()) {
        result.error = QStringLiteral("“%1” is not a picture that can be read.").arg(QFileInfo(path).fileName());
        return result;
    }
    // Follows the detected format: PNG bytes in a file named photo.jpg give "png".
    QString extension = QString::fromLatin1(reader.format()).toLower();
    if (extension == QLatin1String("jpeg"))
        extension = QStringLiteral("jpg");
    else if (extension == QLatin1String("tiff"))
        extension = QStringLiteral("tif");
    result.extension = extension.isEmpty() ? QStringLiteral("img") : extension;
    // The buffer works on data itself, so it is closed before the bytes are moved out.
    buffer.close();
    result.data = std::move(data);
    return result;
}
