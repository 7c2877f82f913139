#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QVariantAnimation;
class KRPhotoLibraryController;
class KRPostController;

// The editor's photo tray under the attachment strip: the newest photos of the
// library, "Open File…", "Browse Library…", a status line and a spinner. Photos
// clicked in the tray or chosen with "Browse Library…" are copied one at a time
// into a private temporary folder of this editor and the copies attached, so a
// user's own file is never attached (nor deleted) in place; the copies go when
// the editor closes.
class KRPhotoLibraryTray : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kOpenHeight = 155;
    static constexpr int kAnimationMs = 180;
    static constexpr int kAttachmentSpacing = 10;
    // Room the text keeps when the tray opens, with and without attachments.
    static constexpr int kTextHeightWithAttachments = 200;
    static constexpr int kTextHeightWithoutAttachments = 300;
    static constexpr int kWindowGrowth = 100;

    static inline const QString kLimitReached = QStringLiteral("10-photo limit reached");
    static inline const QString kNoFreeSlot = QStringLiteral("No more photos can be added right now.");
    static inline const QString kCouldNotLoad = QStringLiteral("Could not load photo. Click to retry.");

    explicit KRPhotoLibraryTray(KRPostController* editor);
    ~KRPhotoLibraryTray() override;

    // The photo button: opens the tray (making room for it) or closes it.
    void choosePhoto();
    // Open, or opening: the height it is heading for is above 0.
    bool isOpen() const { return m_open; }
    // The tray's height now, without the gap above it.
    int trayHeight() const { return m_height; }
    // Grows the window by 100 when the text would be too low with the tray open.
    void makeRoomForLibraryTray();
    // The tray closed: the window gives back what it grew for it, unless the
    // user has resized it since.
    void giveBackRoom();
    // 10 between the attachments and an open tray, else 0.
    void updateLibraryAttachmentSpacing();
    int attachmentSpacing() const { return m_spacing; }

    // "Browse Library…": several pictures chosen in a file dialog at the library's folder.
    void browsePhotoLibrary();
    // Queues the picture at `path` (`identifier` names it; a queued one is not queued twice).
    // False when the limit of attachments left no room for it.
    bool enqueueLibraryPhoto(const QString& path, const QString& identifier);
    void importNextLibraryPhoto();
    // The copy of the first queued picture arrived, or `error` says why not.
    void finishLibraryPhotoImport(const QString& temporaryPath, const QString& identifier, const QString& error);
    // The editor closed: nothing more is loaded and the copies are deleted.
    void finishClose();

    bool hasQueuedPhotos() const { return !m_importQueue.isEmpty(); }
    int queuedPhotoCount() const { return int(m_importQueue.size()); }
    bool isImportInProgress() const { return m_importInProgress; }
    QStringList temporaryFiles() const { return m_temporaryFiles; }
    QString statusText() const;
    QString statusToolTip() const;
    bool isStatusVisible() const;
    bool isProgressVisible() const;
    QColor backgroundColor() const;

    KRPhotoLibraryController* libraryPicker() const { return m_libraryPicker; }
    QPushButton* openFileButton() const { return m_openFileButton; }
    QPushButton* browseButton() const { return m_browseButton; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct QueuedPhoto
    {
        QString path;
        QString identifier;
    };
    void setTrayHeight(int height);
    void applyHeight();
    void showStatus(const QString& text, const QString& toolTip = QString());
    void setProgressVisible(bool visible);
    bool hasSheet() const;
    bool isClosing() const;
    // Closing, or sending: nothing may be added now.
    bool isBusy() const;
    // This editor's folder for copies, made on first use; empty (and `problem` set) when it cannot be.
    QString importFolder(QString* problem);

    QPointer<KRPostController> m_editor;
    KRPhotoLibraryController* m_libraryPicker = nullptr;
    QPushButton* m_openFileButton = nullptr;
    QPushButton* m_browseButton = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QVariantAnimation* m_animation = nullptr;
    bool m_open = false;
    int m_height = 0;
    int m_spacing = 0;
    bool m_closed = false;
    // What the window grew by for the tray, and the height it had then.
    int m_windowGrowth = 0;
    int m_grownHeight = 0;

    QList<QueuedPhoto> m_importQueue;
    QSet<QString> m_pendingIdentifiers;
    QStringList m_temporaryFiles;
    bool m_importInProgress = false;
    QString m_importFolder;
};
