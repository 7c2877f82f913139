#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDialog>
#include <QString>
#include <QVariantList>

#include "editor/KRPhoto.h"
#include "platform/Clock.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace Ui {
class PhotoAlt;
}

// The sheet in which the user describes one attachment (its alt text). It can
// also have a description written: by the on-device model, or by the service,
// which describes photos uploaded to the hosted blog; for that the photo is
// uploaded at once and the media listing is asked every 2 seconds, at most 20
// times. A written description only fills an empty field: the user's own text
// wins. Ends with 0 in every case; Remove posts "KRRemoveAttachedPhoto".
class KRPhotoAltController : public QDialog
{
    Q_OBJECT

public:
    // `destinationUID`: the blog the editor publishes to. `publishesToHostedBlog`:
    // only then is the service asked to describe the photo.
    KRPhotoAltController(const KRPhotoRef& photo, int index, const QString& destinationUID,
                         bool publishesToHostedBlog, QWidget* parent = nullptr);
    ~KRPhotoAltController() override;

    static constexpr qint64 kAltTextPollMs = 2000;
    static constexpr int kMaxAltTextChecks = 20;
    static inline const QString kLocalPrompt = QStringLiteral(
        "Describe what's in this image in 1 sentence? Don't start the sentence with the text \"This image\" or "
        "\"The image\".");

    // Fills the sheet and starts writing a description when one is wanted.
    void windowDidLoad();
    // Who takes the attachment out when Remove must delete its upload first: the
    // editor, which finishes the removal whatever ends the sheet meanwhile.
    // `removed` runs once the attachment is gone. Without one the sheet deletes
    // the upload itself.
    void setRemoveAttachment(std::function<void(std::function<void()> removed)> remove)
    {
        m_removeAttachment = std::move(remove);
    }
    bool isRemoving() const { return m_isRemoving; }

    void okPressed();
    void cancelPressed();
    void removePressed();
    void reject() override;

    const KRPhotoRef& photo() const { return m_photo; }
    int index() const { return m_index; }
    bool isCancelled() const { return m_isCancelled; }
    int numAltChecks() const { return m_numAltChecks; }
    bool isPolling() const { return m_altTextTimer != 0; }

    QPlainTextEdit* descriptionField() const;
    QPushButton* okButton() const;
    QPushButton* cancelButton() const;
    QPushButton* removeButton() const;
    QLabel* progressStatusField() const;
    QProgressBar* progressSpinner() const;

    // One line without quotation marks, trimmed.
    static QString cleanedGeneratedAltText(const QString& text);
    // The "alt" of the first item whose "url" is `url`, double quotes removed;
    // nothing when no item has that address.
    static std::optional<QString> findInfoWithItems(const QVariantList& items, const QString& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPicture();
    void startUpload();
    void waitForAltText();
    void checkAltText();
    void finishGenerating(const QString& description);
    void generateLocalAltText();
    // The photo as JPEG in a temporary file for the model; "" when it cannot be written.
    void temporaryImagePathForLocalAltText(std::function<void(const QString& path)> completion);
    static void removeTemporaryCopy(const QString& folder);
    void removeUploadWithCompletion(std::function<void()> completion);
    void showStatus(const QString& status, bool spinning);
    void stopTimer();
    void postRemoval();

    std::unique_ptr<Ui::PhotoAlt> m_ui;
    KRPhotoRef m_photo;
    int m_index = -1;
    QString m_destinationUID;
    bool m_publishesToHostedBlog = false;
    Clock::TimerId m_altTextTimer = 0;
    bool m_isCancelled = false;
    int m_numAltChecks = 0;
    bool m_loaded = false;
    bool m_isRemoving = false;
    std::function<void(std::function<void()>)> m_removeAttachment;
};
