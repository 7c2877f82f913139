/*
 * Runs the sheet in which one attachment gets its alt text, typed by the user or written by a
 * model. windowDidLoad() fills the sheet and may start one of two paths. The local path writes a
 * temporary JPEG and prompts the on-device model. The service path uploads the photo, then polls
 * the blog's media listing until a text appears. Both end in finishGenerating(), which fills the
 * field only while it is empty. Late answers check a QPointer and m_isCancelled, which every way
 * of closing sets before stopping the poll timer.
 */
#include "editor/KRPhotoAltController.h"

#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include "ai/model/QBRobotsModel.h"
#include "editor/EditorNotifications.h"
#include "editor/KRMediaEndpoint.h"
#include "platform/AppFolders.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "ui_PhotoAlt.h"

namespace {

constexpr int kImageSide = 120;

} // namespace

// Only wires up the sheet. Picture, text and any generation wait for windowDidLoad(), which has to
// be called afterwards.
KRPhotoAltController::KRPhotoAltController(const KRPhotoRef& photo, int index, const QString& destinationUID,
                                           bool publishesToHostedBlog, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::PhotoAlt>()), m_photo(photo), m_index(index),
      m_destinationUID(destinationUID.isNull() ? QStringLiteral("") : destinationUID),
      m_publishesToHostedBlog(publishesToHostedBlog)
{
    m_ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    connect(m_ui->okButton, &QPushButton::clicked, this, &KRPhotoAltController::okPressed);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &KRPhotoAltController::cancelPressed);
    connect(m_ui->removeButton, &QPushButton::clicked, this, &KRPhotoAltController::removePressed);
    // The text field would handle Return itself, so its key presses have to be caught before they
    // reach it.
    m_ui->descriptionField->installEventFilter(this);
    m_ui->progressSpinner->hide();
    m_ui->progressStatusField->hide();
}

// The flag is set for callbacks that still find the sheet through their QPointer while it is being
// torn down. Stopping the timer drops a scheduled look at the listing.
KRPhotoAltController::~KRPhotoAltController()
{
    m_isCancelled = true;
    stopTimer();
}

QPlainTextEdit* KRPhotoAltController::descriptionField() const { return m_ui->descriptionField; }
QPushButton* KRPhotoAltController::okButton() const { return m_ui->okButton; }
QPushButton* KRPhotoAltController::cancelButton() const { return m_ui->cancelButton; }
QPushButton* KRPhotoAltController::removeButton() const { return m_ui->removeButton; }
QLabel* KRPhotoAltController::progressStatusField() const { return m_ui->progressStatusField; }
QProgressBar* KRPhotoAltController::progressSpinner() const { return m_ui->progressSpinner; }

// MARK: - Opening

void KRPhotoAltController::windowDidLoad()
{
    // The sheet is filled once. A second call would start a second generation and overwrite what
    // the user has typed.
    if (m_loaded || !m_photo)
        return;
    m_loaded = true;
    showPicture();
    // Opened while its picture is still being read: it shows once read.
    QPointer<KRPhotoAltController> self(this);
    // The photo holds this waiter and can outlive the sheet, hence the QPointer instead of a plain
    // this.
    m_photo->whenPictureReady([self] {
        if (self)
            self->showPicture();
    });
    QFont font = m_ui->descriptionField->font();
    font.setPointSize(14);
    m_ui->descriptionField->setFont(font);
    // With a text already present the sheet only edits it: both generating paths return early for
    // such a photo.
    if (!m_photo->altText.isEmpty()) {
        m_ui->descriptionField->setPlainText(m_photo->altText);
        m_ui->okButton->setText(QStringLiteral("Update"));
    }

    // The on-device model goes first, and the service is not a fallback for it: when the local
    // path fails, no upload is started.
    if (UserDefaults::standard().boolForKey(SettingsKeys::UseLocalAIModels) && QBRobotsModel::isLocalModelAvailable())
        generateLocalAltText();
    else if (KRSettings::boolForKey(SettingsKeys::IsUsingAI) && m_publishesToHostedBlog)
        // The service describes only what is on the hosted blog.
        startUpload();
}

void KRPhotoAltController::showPicture()
{
    // The strip's small copy scales at once; the full picture only when there is none.
    const QImage& image = m_photo->stripImage.isNull() ? m_photo->thumbnailImage : m_photo->stripImage;
    if (!image.isNull()) {
        // The longer side becomes 120 and the proportions stay, so a 300 × 200 picture is shown as
        // 120 × 80. Without a picture the view is left as it was.
        m_ui->imageView->setPixmap(QPixmap::fromImage(
            image.scaled(kImageSide, kImageSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
}

bool KRPhotoAltController::eventFilter(QObject* watched, QEvent* event)
{
    // Return ends the sheet with its default button rather than starting a new line.
    if (watched == m_ui->descriptionField && event->type() == QEvent::KeyPress) {
        // Return with Shift, Control or Alt passes through to the field, so a new line can still
        // be typed. The keypad's Enter counts as Return, because its own modifier is not among
        // those tested.
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
            // click() does nothing on a disabled button, so Return pressed during a removal is
            // swallowed and cannot save or close the sheet.
            m_ui->okButton->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void KRPhotoAltController::showStatus(const QString& status, bool spinning)
{
    m_ui->progressStatusField->setText(status);
    m_ui->progressStatusField->setVisible(!status.isEmpty());
    m_ui->progressSpinner->setVisible(spinning);
}

// MARK: - The service's description

void KRPhotoAltController::startUpload()
{
    if (m_photo->isVideo || !m_photo->altText.isEmpty())
        return;
    // A photo that already has its address needs no second upload, only the wait for its
    // description.
    if (!m_photo->publishedURL.isEmpty()) {
        waitForAltText();
        return;
    }
    showStatus(QStringLiteral("Uploading..."), true);
    QPointer<KRPhotoAltController> self(this);
    m_photo->uploadForAltTextWithCompletion(m_destinationUID, [self](bool uploaded) {
        // Closed meanwhile: the upload still gives the attachment its address, nothing more.
        if (!self || self->m_isCancelled)
            return;
        if (uploaded)
            self->waitForAltText();
        else
            self->showStatus(QStringLiteral("Upload failed"), false);
    });
}

// Schedules a single look at the listing. The next one is scheduled only after the answer to the
// last has come, so requests of one sheet do not overlap however slow the blog is.
void KRPhotoAltController::waitForAltText()
{
    if (m_isCancelled)
        return;
    showStatus(QStringLiteral("Generating text..."), true);
    stopTimer();
    m_altTextTimer = Clock::current().schedule(kAltTextPollMs, this, [this] {
        // Cleared first, because the timer has fired: isPolling() then tells the truth, and
        // stopTimer() does not cancel an id that is spent.
        m_altTextTimer = 0;
        checkAltText();
    });
}

void KRPhotoAltController::checkAltText()
{
    if (m_isCancelled)
        return;
    ++m_numAltChecks;
    // Checks 1 to 20 ask the blog. The 21st only hides the status, so with 2 seconds before each
    // check the sheet gives up after 42 seconds at the earliest, plus the time the answers took.
    if (m_numAltChecks > kMaxAltTextChecks) {
        showStatus(QString(), false);
        return;
    }
    // The listing of the blog the photo went to.
    const QString destination =
        m_photo->publishedDestinationUID.isEmpty() ? m_destinationUID : m_photo->publishedDestinationUID;
    // Copied now, so that the answer is searched for the address that was current when the request
    // left.
    const QString url = m_photo->publishedURL;
    QPointer<KRPhotoAltController> self(this);
    KRMediaEndpoint::fetchSource(destination, [self, url](const HttpResponse& response) {
        std::optional<QString> found;
        // Three outcomes follow. An item with an empty text means the description is not written
        // yet, so the wait goes on. An item with a text ends it. A failed request or a listing
        // without this address leaves `found` unset, which ends the wait with nothing filled in.
        if (response.succeeded() && response.parsed.typeId() == QMetaType::QVariantMap)
            found = findInfoWithItems(response.parsed.toMap().value(QStringLiteral("items")).toList(), url);
        Dispatch::main(self, [self, found] {
            if (self->m_isCancelled)
                return;
            if (found && found->isEmpty())
                self->waitForAltText();
            else
                self->finishGenerating(found.value_or(QString()));
        });
    });
}

std::optional<QString> KRPhotoAltController::findInfoWithItems(const QVariantList& items, const QString& url)
{
    for (const QVariant& item : items) {
        // The addresses must match exactly, and the first match decides.
        if (KRMediaEndpoint::urlOfItem(item) == url) {
            const QVariant alt = item.toMap().value(QStringLiteral("alt"));
            // An "alt" that is missing or not a string counts as empty, which checkAltText() takes
            // as "not yet". A value of A "red" barn comes back as A red barn.
            QString text = alt.typeId() == QMetaType::QString ? alt.toString() : QString();
            return text.remove(QLatin1Char('"'));
        }
    }
    return std::nullopt;
}

// Common end of both paths. The field is tested when the answer arrives, not when it was asked
// for, so words typed during the wait are kept.
void KRPhotoAltController::finishGenerating(const QString& description)
{
    showStatus(QString(), false);
    // The user's own words win over a written description.
    if (!description.isEmpty() && m_ui->descriptionField->toPlainText().isEmpty())
        m_ui->descriptionField->setPlainText(description);
}

// MARK: - The on-device description

void KRPhotoAltController::temporaryImagePathForLocalAltText(std::function<void(const QString& path)> completion)
{
    // The copy lives in a registered folder of its own: a quit while the model
    // reads it still deletes it.
    const QString folder = AppFolders::makeTemporarySubfolder(QStringLiteral("Quillby-"));
    if (folder.isEmpty()) {
        completion(QString());
        return;
    }
    KRSettings::addTemporaryFolder(folder);
    // The photo keeps its waiters, so one that held the photo strongly could keep it alive. Should
    // the photo be gone by then, a null picture goes through the same steps.
    std::weak_ptr<KRPhoto> weak = m_photo;
    // Encoded and written off the interface thread, once the picture has been read.
    m_photo->whenPictureReady([weak, folder, completion] {
        const KRPhotoRef photo = weak.lock();
        const QImage image = photo ? photo->thumbnailImage : QImage();
        KRPhoto::pictureQueue().async([image, folder, completion](const WorkQueue::TicketRef&) {
            const QByteArray data = KRPhoto::jpegDataForImage(image);
            const QString path = folder + QLatin1Char('/') + Uuid::newString() + QStringLiteral(".jpg");
            const bool written = !data.isEmpty() && AppFolders::writePrivateFile(path, data);
            // On failure the folder is deleted here and the path is empty. On success the folder
            // passes to the receiver of the path, who must delete it after use.
            Dispatch::main([folder, completion, path = written ? path : QString()] {
                if (path.isEmpty())
                    removeTemporaryCopy(folder);
                completion(path);
            });
        });
    });
}

void KRPhotoAltController::removeTemporaryCopy(const QString& folder)
{
    KRPhoto::deleteTemporaryFolder(folder);
}

void KRPhotoAltController::generateLocalAltText()
{
    if (m_photo->isVideo || !m_photo->altText.isEmpty())
        return;
    showStatus(QStringLiteral("Generating text..."), true);
    QPointer<KRPhotoAltController> self(this);
    temporaryImagePathForLocalAltText([self](const QString& path) {
        // The folder is already gone in this case, so there is only the status to set.
        if (path.isEmpty()) {
            if (self)
                self->showStatus(QStringLiteral("Failed to load image"), false);
            return;
        }
        // The file sits directly in its own folder, so the parent of the path is exactly what has
        // to be deleted.
        const QString folder = QFileInfo(path).absolutePath();
        // Closed meanwhile: the copy is not needed.
        if (!self || self->m_isCancelled) {
            removeTemporaryCopy(folder);
            return;
        }
        // The model reads the file while it works, so the copy goes only once the answer is there.
        // It goes before the sheet is checked, so that closing the sheet does not leave it behind.
        QBRobotsModel::runPrompt(kLocalPrompt, path, [self, folder](const QString& answer) {
            removeTemporaryCopy(folder);
            if (!self || self->m_isCancelled)
                return;
            self->finishGenerating(cleanedGeneratedAltText(answer));
        });
    });
}

QString KRPhotoAltController::cleanedGeneratedAltText(const QString& text)
{
    QString cleaned = text;
    // Every line break becomes one space.
    for (const QChar newline : {QChar(u'\n'), QChar(u'\r'), QChar(u'\u0085'), QChar(u'\u2028'), QChar(u'\u2029')})
        cleaned.replace(newline, QLatin1Char(' '));
    for (const QChar quote : {QChar(u'"'), QChar(u'\u201C'), QChar(u'\u201D'), QChar(u'\''), QChar(u'\u2018'),
                              QChar(u'\u2019')})
        cleaned.remove(quote);
    // Trimmed last, since the steps above can leave spaces at the ends: “A red barn.” followed by
    // a line feed first becomes A red barn. with a space after it.
    return cleaned.trimmed();
}

// MARK: - Buttons

void KRPhotoAltController::stopTimer()
{
    // Zero stands for no timer, so this can be called any number of times.
    if (m_altTextTimer != 0)
        Clock::current().cancel(m_altTextTimer);
    m_altTextTimer = 0;
}

void KRPhotoAltController::okPressed()
{
    // Set on OK too: the flag means that the sheet is over, not that the user gave up. It comes
    // first so that no late answer touches the field.
    m_isCancelled = true;
    stopTimer();
    // The only place where the sheet writes the alt text. An emptied field clears it.
    m_photo->altText = m_ui->descriptionField->toPlainText();
    done(0);
}

// Leaves the photo's alt text as it was, dropping whatever was typed or generated.
void KRPhotoAltController::cancelPressed()
{
    m_isCancelled = true;
    stopTimer();
    done(0);
}

void KRPhotoAltController::reject()
{
    // Escape is Cancel.
    cancelPressed();
}

void KRPhotoAltController::removePressed()
{
    m_isCancelled = true;
    stopTimer();
    // A copy on the blog, or one on its way there, has to be deleted before the attachment is
    // reported as removed. An undeletable photo keeps its upload and only leaves the post.
    if ((!m_photo->publishedURL.isEmpty() || m_photo->isUploadingForAltText) && !m_photo->isUndeletable) {
        QPointer<KRPhotoAltController> self(this);
        removeUploadWithCompletion([self] {
            if (!self)
                return;
            self->postRemoval();
            self->done(0);
        });
        return;
    }
    postRemoval();
    done(0);
}

void KRPhotoAltController::removeUploadWithCompletion(std::function<void()> completion)
{
    showStatus(QStringLiteral("Removing..."), true);
    m_isRemoving = true;
    // A second Remove, or an OK halfway through, would compete with the running delete. Escape
    // still works, which is why the delete is handed to the editor when it has offered itself.
    m_ui->okButton->setEnabled(false);
    m_ui->cancelButton->setEnabled(false);
    m_ui->removeButton->setEnabled(false);
    if (m_removeAttachment)
        m_removeAttachment(std::move(completion));
    else
        m_photo->removeUploadWithCompletion(std::move(completion));
}

// Changes no list itself: listeners find the attachment by the index the sheet was opened with.
void KRPhotoAltController::postRemoval()
{
    NotificationCenter::defaultCenter().post(EditorNotifications::RemoveAttachedPhoto, this,
                                             {{EditorNotifications::KeyIndexPath, m_index}});
}
