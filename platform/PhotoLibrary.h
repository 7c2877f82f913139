#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

class QFileSystemWatcher;
class QImage;
class QThreadPool;
class QWidget;

// One picture of the photo library.
struct PhotoAsset
{
    // The picture's path, which names it within the library.
    QString localIdentifier;
    QDateTime modificationDate;
};

// The user's photos on this desktop: the pictures of one folder (the XDG
// Pictures folder unless the user chose another) and its subfolders. The
// program asks once whether it may show them; the answer is kept in the
// settings. Listing, thumbnails and a picture's bytes are read off the main
// thread; their completions run on the main thread.
class PhotoLibrary : public QObject
{
    Q_OBJECT

public:
    enum class Authorization { NotDetermined, Denied, Authorized };
    using RequestID = qint32;

    // Settings keys: "allowed" or "refused"; the folder the user chose.
    static inline const QString kAccessKey = QStringLiteral("PhotoLibraryAccess");
    static inline const QString kFolderKey = QStringLiteral("PhotoLibraryFolder");
    // Changes in the folder are reported once they have settled this long.
    static constexpr qint64 kChangeDelayMs = 500;
    // Subfolders watched for changes at most (each costs the system a watch).
    static constexpr int kMaximumWatchedFolders = 512;

    // `folder` fixes the library's folder (tests); empty: the settings decide.
    explicit PhotoLibrary(const QString& folder = QString(), QObject* parent = nullptr);
    ~PhotoLibrary() override;

    // The installed library, else the user's own one (made on first use).
    static PhotoLibrary& shared();
    // Installs a library (not owned) for the code under test; null restores the user's.
    static void install(PhotoLibrary* library);

    QString folder() const;
    static QString defaultFolder();

    static Authorization authorizationStatus();
    static void setAuthorizationStatus(Authorization status);
    // Asks the user whether the program may show the library's pictures (and
    // where they are); the answer is kept. The completion runs on the main thread
    // with the new status: still NotDetermined when the user chose nothing.
    void requestAuthorization(QWidget* window, std::function<void(Authorization)> completion);

    // Lower-case extensions of the formats QImageReader reads here ("jpg", "png"...).
    static QStringList imageExtensions();
    // Whether a file name has one of those extensions.
    static bool isImageFileName(const QString& name);
    // The newest `limit` pictures under `folder` by modification time, newest
    // first, searched through every subfolder (hidden ones and links to folders
    // left out); `folders`, when given, receives the folders seen. Any thread.
    static QList<PhotoAsset> newestImages(const QString& folder, int limit, QStringList* folders = nullptr);
    // The same off the main thread; also watches the folders seen for changes.
    void fetchNewestImages(int limit, QObject* receiver, std::function<void(const QList<PhotoAsset>&)> completion);

    // A picture scaled to fill `size` (aspect fill) with its EXIF orientation
    // applied; null when it cannot be read. Any thread.
    static QImage thumbnail(const QString& path, const QSize& size, QString* error = nullptr);
    // The same on the library's own threads. The completion runs on the main
    // thread, unless the request was cancelled or `receiver` is gone by then.
    RequestID requestThumbnail(const QString& path, const QSize& size, QObject* receiver,
                               std::function<void(const QImage&)> completion);
    void cancelImageRequest(RequestID id);
    int pendingImageRequests() const { return int(m_requests.size()); }

    // A picture's bytes and the extension of its format ("jpg", "png"...), or
    // the reason it cannot be read. Any thread.
    struct ImageData
    {
        QByteArray data;
        QString extension;
        QString error;
    };
    static ImageData imageData(const QString& path);

signals:
    // Something changed in the folder or its subfolders.
    void libraryDidChange();

private:
    void watchFolders(const QStringList& folders);
    void folderDidChange();

    QString m_folder;
    QFileSystemWatcher* m_watcher = nullptr;
    quint64 m_changeTimer = 0;
    QThreadPool* m_pool = nullptr;
    RequestID m_nextRequest = 1;
    // Requests not yet delivered, by id; a cancelled one is marked and dropped.
    QHash<RequestID, std::shared_ptr<std::atomic<bool>>> m_requests;
    bool m_asking = false;
};
