#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include "manage/KRUploadsModel.h"
#include "manage/QBCollection.h"
#include "platform/Clock.h"
#include "shell/helpers/KRRequestCounter.h"
#include "shell/seams/KRMenuItemState.h"

class KRDoubleClickCollectionView;
class KRHostnameButton;
class KRPhotoCell;
class QBUploadDescriptionNotice;
class QBUploadProgress;
class QProgressBar;
class QItemSelection;
class QLineEdit;
class QToolButton;
struct HttpResponse;

namespace Ui {
class AllUploads;
}

// The Uploads section: the media library of the current blog as a grid of
// files, with a search, a collection filter and the blog's name. Listing: the
// first 30 uploads at once, then the rest of the first 200 appended; a search of
// 4 characters or more asks the service, a shorter one shows nothing; a
// collection replaces the search. Only the answer of the latest request is used.
class KRAllUploadsController : public QWidget, public KRMenuValidator
{
    Q_OBJECT

public:
    using Upload = KRUploadsModel::Upload;

    static constexpr int kInitialPageSize = 30;
    static constexpr int kRestOfInitialListing = 170;
    static constexpr int kLibraryLimit = 200;
    static constexpr int kMinimumSearchLength = 4;

    explicit KRAllUploadsController(QWidget* parent = nullptr);
    ~KRAllUploadsController() override;

    // The section's Refresh: the whole library, or the selected collection; the
    // search field's text is left alone.
    Q_INVOKABLE void fetchUploads();
    // The Find command.
    Q_INVOKABLE void focusSearch();
    // The toolbar's "Upload..." button.
    Q_INVOKABLE void promptForUpload(QObject* sender);

    // MARK: Commands on the selected file (one of them when several are selected)

    // Opens a photo in a photo window, anything else in a video window.
    void openSelectedItem();
    // The info window for the selected file; without one, the command goes on.
    Q_INVOKABLE void showInfo(QObject* sender);
    // "Copy HTML": the file's HTML snippet, a video's size completed first.
    Q_INVOKABLE void copyLinkOrHTML(QObject* sender);
    // Asks in a sheet, then deletes the file from the blog.
    Q_INVOKABLE void delete_(QObject* sender);
    void validateMenuItem(KRMenuItemState& item) const override;
    void deleteUpload(const Upload& upload);
    void removePhotoURLFromCollection(const QString& url, const QBCollection& collection);
    void notifyCollections();
    // The record the commands act on; null without a selection.
    Upload selectedUpload() const;
    // A video or a batch of files is being uploaded.
    bool isUploading() const;

    // MARK: Uploading files into the library

    static constexpr int kMaximumFilesAtOnce = 10;

    // Uploads dropped, pasted or chosen files (paths or file URLs): videos first,
    // one after another, then the other files as one batch; the last of each
    // list goes first. More than 10 at once are refused.
    void uploadFiles(const QVariantList& files);
    static bool isVideoFile(const QString& path);
    // JPEGs are scaled and re-encoded; every other file goes as it is.
    static bool isPhotoFile(const QString& path);
    // A JPEG read upright (its orientation applied), reduced so that its longer
    // side is at most `limit`, as JPEG at quality 80; empty with `error` set when
    // it cannot be read or encoded. Safe on any thread.
    static QByteArray preparePhoto(const QString& path, int limit, QString* error);
    // Stops the running video upload; nothing more of its drop is uploaded.
    void cancelUpload();
    int activePhotoUploadBatches() const { return int(m_photoUploadProgress.size()); }
    bool hasVideoUploader() const { return m_uploader != nullptr; }
    QProgressBar* progressBar() const;
    QToolButton* progressCancelButton() const;

    // MARK: Listing

    void fetchInitialUploads();
    void fetchUploadsForSearch(const QString& search);
    // Refetches what the grid shows: the collection, the search in force or the library.
    void refreshUploadsForCurrentFilter();

    // The media listing's records in answer order, or none when the answer failed
    // or is not an object with an "items" list. Safe on any thread.
    static std::optional<QList<Upload>> uploadsFromResponse(const HttpResponse& response);
    // A status of 200 to 299 and no transport error.
    static bool responseWasSuccessful(const HttpResponse& response);
    // The sentence an alert shows for a failed answer.
    static QString errorMessageForResponse(const HttpResponse& response, const QString& fallback);
    // What a listing shows: destination, collection and search, one per line.
    static QString uploadsContext(const QString& search, const QString& destinationUID, const QString& collectionURL);

    void replaceUploads(const QList<Upload>& uploads);
    void appendUploads(const QList<Upload>& uploads);

    // MARK: Search and collections

    QString currentSearchFieldString() const;
    // The search field's action: the text in it becomes the search in force.
    void search();
    // The text changed: an emptied field ends the search at once (no request).
    void searchTextChanged();
    void fetchCollections();
    // "", "1 collection", "<n> collections".
    static QString collectionsTitle(qsizetype count);
    void setCollectionsTitle(const QString& title, bool includeCancel);
    // The collections button: clears a selected collection, else opens the collections window.
    void showOrResetCollections();
    // Shows only the uploads of `collection`; the search is cleared and disabled.
    void showCollection(const QBCollection& collection);
    void updatedBlog();

    // MARK: Items

    // Fills an item from the record at `row` (cleared when there is none).
    void configureCell(KRPhotoCell& cell, int row) const;
    // The context menu of the item at `row`: that item alone gets selected first.
    void showMenuForRow(int row, const QPoint& globalPos);
    void selectRowOnly(int row);
    void setupBlogName();

    // MARK: Polling for new uploads and descriptions

    static constexpr qint64 kSlowPollMsec = 10000;
    static constexpr qint64 kFastPollMsec = 5000;
    // After an upload finished, the poll runs fast for this long.
    static constexpr qint64 kFastPollPeriodMsec = 60000;
    static constexpr qint64 kNoticeMsec = 5000;

    // The poll runs while the section is on screen, at the pace below.
    void startUploadsTimer();
    void invalidateUploadsTimer();
    bool isPolling() const { return m_uploadsTimer.has_value(); }
    qint64 uploadsCheckInterval() const;
    // An upload of ours arrived: poll fast for a minute.
    void didFinishUpload();
    // One tick of the poll.
    void checkForNewUploads();
    // Gives the shown records the descriptions of `uploads` that differ.
    void updateAccessibilityTextForUploads(const QList<Upload>& uploads);
    void showDescriptionReadyNotice();
    void hideDescriptionReadyNotice();
    QBUploadDescriptionNotice* descriptionNotice() const { return m_descriptionNotice; }
    bool isCheckingForNewUploads() const { return m_isCheckingForNewUploads; }

    // MARK: State, for the view and its tests

    KRUploadsModel* model() const { return m_model; }
    const QList<Upload>& allPosts() const { return m_model->uploads(); }
    QString currentSearch() const { return m_currentSearch; }
    const std::optional<QBCollection>& selectedCollection() const { return m_selectedCollection; }
    std::optional<QString> loadedUploadsContext() const { return m_loadedUploadsContext; }
    QString photoCellIdentifier() const { return m_photoCellIdentifier; }
    bool isFetchingUploads() const { return m_isFetchingUploads; }
    bool needsUploadsRetry() const { return m_needsUploadsRetry; }
    qreal gridAlpha() const { return m_gridAlpha; }
    KRDoubleClickCollectionView* collectionView() const;
    QToolButton* collectionsButton() const;
    QLineEdit* searchField() const;
    KRHostnameButton* blogNameButton() const;
    KRPhotoCell* menuCell() const { return m_menuCell; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    using ListingHandler = std::function<void(const std::optional<QList<Upload>>& uploads)>;

    // Sends a listing request; `handle` runs on the main thread with its parsed
    // answer (none on failure), only while `requestID` is still the latest.
    void requestListing(const QVariantMap& arguments, quint64 requestID, ListingHandler handle);
    // A listing's answer replaces the grid, or asks for a retry when it failed.
    void showListing(const std::optional<QList<Upload>>& uploads, const QString& context);
    void setupCollectionView();
    void selectionChanged(const QItemSelection& selected);
    void stopDeletionSpinner();
    void setupNotifications();
    void registerPhotoCellIfNeededForSearch(const QString& search);
    void beginFetchingUploadsForContext(const QString& context);
    void finishFetchingUploads();
    void fetchRemainingInitialUploads(const QString& destinationUID, quint64 requestID);
    void stopLoadingSidebarRow();
    void setGridAlpha(qreal alpha);
    void setSearchFieldEnabled(bool enabled, bool clear);
    static QString destinationUID();

    std::unique_ptr<Ui::AllUploads> m_ui;
    KRUploadsModel* m_model = nullptr;
    KRPhotoCell* m_menuCell = nullptr;
    std::optional<QBCollection> m_selectedCollection;
    KRRequestCounter m_uploadsRequests;
    KRRequestCounter m_collectionsRequests;
    QString m_photoCellIdentifier;
    QString m_currentSearch;
    std::optional<QString> m_loadedUploadsContext;
    bool m_isFetchingUploads = false;
    bool m_needsUploadsRetry = false;
    qreal m_gridAlpha = 1.0;

    // The poll: its pace, and a serial number that tells a tick or an answer of
    // an earlier timer from the running one.
    struct UploadsTimer
    {
        qint64 interval = 0;
        quint64 serial = 0;
        Clock::TimerId tick = 0;
    };
    void scheduleUploadsTick();

    // One batch of photos and other files: its files, the one under way and
    // whether all of that one's bytes are sent and the answer awaited.
    struct UploadBatch
    {
        int totalFiles = 0;
        int filesDone = 0;
        qint64 bytesSent = 0;
        qint64 bytesExpected = 0;
        bool waitingForResponse = false;
        double fractionCompleted() const;
    };
    using Batch = std::shared_ptr<UploadBatch>;
    using UploadResult = std::function<void(bool arrived)>;
    void uploadNextVideo(QStringList paths, std::function<void()> completion);
    void uploadVideo(const QString& path, std::function<void()> next);
    void uploadFileBatch(const QStringList& paths);
    void uploadNextPhoto(QStringList paths, const Batch& batch);
    void uploadPhoto(const QString& path, const Batch& batch, UploadResult result);
    void uploadFile(const QString& path, const Batch& batch, UploadResult result);
    // Sends a photo's prepared bytes, or any other file from disk as it goes
    // out, named after the file at `path`; the answer decides the result and its alert.
    void sendUpload(const QByteArray& photoData, const QString& path, const QString& contentType, bool isPhoto,
                    const Batch& batch, UploadResult result);
    void finishUpload(const QString& path);
    void showUploadProgress(const Batch& batch);
    void hideUploadProgress(const Batch& batch);
    void updatePhotoUploadProgress();
    void configureProgressSpinnerForVideoUpload();
    void restoreProgressSpinnerAfterVideoUpload();
    std::shared_ptr<QBUploadProgress> m_uploader;
    QList<Batch> m_photoUploadProgress;
    void layoutDescriptionNotice();
    std::optional<UploadsTimer> m_uploadsTimer;
    quint64 m_uploadsTimerSerial = 0;
    bool m_isCheckingForNewUploads = false;
    QDateTime m_lastUploadFinishedAt;
    QBUploadDescriptionNotice* m_descriptionNotice = nullptr;
    std::optional<Clock::TimerId> m_descriptionNoticeTimer;
    qint64 m_descriptionNoticeGeneration = 0;
};
