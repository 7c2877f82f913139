#pragma once

#include <functional>

#include <QColor>
#include <QHash>
#include <QList>
#include <QWidget>

#include "platform/PhotoLibrary.h"
#include "platform/RequestGeneration.h"

class QLabel;
class QListView;
class QPushButton;
class QStandardItemModel;

// The strip of the newest photos of the user's photo library in the editor's
// photo tray: asks once whether it may show them, says why it shows none,
// follows the library while it changes, and hands a clicked photo to the
// editor. Thumbnails load only for the items in view and go again once their
// items are scrolled far away.
class KRPhotoLibraryController : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kFetchLimit = 200;
    static constexpr int kItemSide = 100;
    static constexpr int kItemGap = 10;
    // Items this far beyond the view keep their thumbnails; farther ones let them go.
    static constexpr int kKeptItemsBeyondView = 20;
    // Each item knows the photo it stands for by this role.
    static constexpr int kIdentifierRole = Qt::UserRole + 10;

    static inline const QString kAskingMessage = QStringLiteral(
        "Allow Quillby to show the newest pictures of your Pictures folder here, or use Browse Library…");
    static inline const QString kRefusedMessage = QStringLiteral(
        "Quillby does not show your Pictures folder here. Allow it to see recent photos, or use Browse Library… "
        "below.");
    static inline const QString kAllowButtonTitle = QStringLiteral("Allow Access…");
    static inline const QString kEmptyMessage =
        QStringLiteral("No photos available. Use Browse Library… to choose photos.");

    explicit KRPhotoLibraryController(QWidget* parent = nullptr);
    ~KRPhotoLibraryController() override;

    // A row of photos with its scroll bar below.
    int preferredHeight() const;
    // Fills the strip; set by the host before the tray shows.
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return m_backgroundColor; }
    // Runs with the photo the user clicked.
    void setSelectAsset(std::function<void(const PhotoAsset&)> selectAsset) { m_selectAsset = std::move(selectAsset); }

    // Reads the access again and lists the newest photos (asking first when
    // the user was never asked).
    void refreshPhotos();
    // The button under the refusal: asks the question again.
    void openPhotoSettings();

    const QList<PhotoAsset>& assets() const { return m_assets; }
    bool isRequestingAccess() const { return m_requestingAccess; }
    // A click on the item at `row`: no selection stays, the host gets the photo.
    void didSelectItemAt(int row);
    // The rows whose items are in view now.
    QList<int> visibleRows() const;
    // Starts the thumbnails of the items in view and lets go of far ones.
    void updateVisibleItems();
    int pendingThumbnailRequests() const { return int(m_requests.size()); }

    QListView* collectionView() const { return m_collectionView; }
    QLabel* messageLabel() const { return m_messageLabel; }
    QPushButton* settingsButton() const { return m_settingsButton; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showMessage(const QString& message);
    void setAssets(const QList<PhotoAsset>& assets);
    void requestThumbnail(int row);
    void cancelRequest(const QString& identifier);

    QColor m_backgroundColor;
    std::function<void(const PhotoAsset&)> m_selectAsset;
    QListView* m_collectionView = nullptr;
    QStandardItemModel* m_model = nullptr;
    QLabel* m_messageLabel = nullptr;
    QPushButton* m_settingsButton = nullptr;
    QList<PhotoAsset> m_assets;
    // The pending thumbnail of each photo, by its identifier.
    QHash<QString, PhotoLibrary::RequestID> m_requests;
    RequestGeneration m_fetches;
    bool m_observing = false;
    bool m_requestingAccess = false;
};
