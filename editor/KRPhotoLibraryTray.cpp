/*
 * Slides a tray of photos open and shut below the post editor, and turns each photo picked there
 * into a temporary copy attached to the post. Clicks in the strip and files chosen in the dialog
 * meet in enqueueLibraryPhoto, which reserves an attachment slot; importNextLibraryPhoto then
 * reads and writes one copy in the background, and finishLibraryPhotoImport, back on the main
 * thread, releases the slot, attaches the copy and starts the next. m_open says where the tray is
 * heading while m_height follows the animation. finishClose ends the flow, and an import still
 * running then cleans up after itself when it lands.
 */
#include "editor/KRPhotoLibraryTray.h"

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "editor/KRPhotoLibraryController.h"
#include "editor/KRPostController.h"
#include "platform/AppFolders.h"
#include "platform/Dispatch.h"
#include "platform/OpenPanel.h"
#include "platform/PhotoLibrary.h"
#include "platform/Uuid.h"
#include "shell/accounts/KRSettings.h"
#include "shell/helpers/WatchedObjects.h"

KRPhotoLibraryTray::KRPhotoLibraryTray(KRPostController* editor) : QWidget(editor), m_editor(editor)
{
    setObjectName(QStringLiteral("libraryTray"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, backgroundColor());
    setPalette(palette);
    hide();
    setFixedHeight(0);

    m_libraryPicker = new KRPhotoLibraryController(this);
    m_libraryPicker->setBackgroundColor(backgroundColor());
    m_libraryPicker->setFixedHeight(m_libraryPicker->preferredHeight());
    QPointer<KRPhotoLibraryTray> self(this);
    m_libraryPicker->setSelectAsset([self](const PhotoAsset& asset) {
        if (!self)
            return;
        // The strip's identifier serves both as the path to read and as the key against queueing
        // the photo twice.
        self->enqueueLibraryPhoto(asset.localIdentifier, asset.localIdentifier);
        self->importNextLibraryPhoto();
    });

    const auto smallButton = [this](const QString& title, const QString& name) {
        auto* button = new QPushButton(title, this);
        button->setObjectName(name);
        QFont font = button->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        button->setFont(font);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Otherwise Return in a surrounding dialog could press one of these buttons.
        button->setAutoDefault(false);
        return button;
    };
    m_openFileButton = smallButton(QStringLiteral("Open File…"), QStringLiteral("libraryOpenFile"));
    m_browseButton = smallButton(QStringLiteral("Browse Library…"), QStringLiteral("libraryBrowse"));
    connect(m_openFileButton, &QPushButton::clicked, this, [this] {
        if (m_editor)
            m_editor->choosePhotoFiles();
    });
    connect(m_browseButton, &QPushButton::clicked, this, [this] { browsePhotoLibrary(); });

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("libraryStatus"));
    QFont statusFont = m_status->font();
    statusFont.setPointSize(11);
    m_status->setFont(statusFont);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    m_status->setFixedHeight(14);
    m_status->setMinimumWidth(0);
    // Ignored keeps a long status text from widening the editor: the label takes the width left
    // over and no more.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("libraryProgress"));
    // An empty range makes the bar a busy indicator, since the progress of a single photo isn't
    // measured.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 12);
    m_progress->setAccessibleName(QStringLiteral("Loading photo"));
    m_progress->hide();

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(10, 0, 10, 0);
    buttons->setSpacing(8);
    buttons->addWidget(m_openFileButton);
    buttons->addWidget(m_browseButton);
    buttons->addSpacing(2);
    buttons->addWidget(m_progress);
    buttons->addWidget(m_status, 1);
    auto* layout = new QVBoxLayout(this);
    constexpr int kBottomMargin = 6;
    // What the picker, the button row and the bottom margin leave of the open height goes between
    // the two rows, but at least 4. With a picker 115 high and buttons 24 high, 155 - 6 - 115 - 24
    // gives 10.
    layout->setContentsMargins(10, 0, 0, kBottomMargin);
    // The photos and the buttons fill the open tray.
    layout->setSpacing(std::max(4, kOpenHeight - kBottomMargin - m_libraryPicker->preferredHeight() -
                                       m_browseButton->sizeHint().height()));
    layout->addWidget(m_libraryPicker);
    layout->addLayout(buttons);
    // Anchored at the bottom: while the height grows the photos slide in from below.
    layout->insertStretch(0, 0);

    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setTrayHeight(value.toInt()); });
    // The tray may be hidden only once the closing slide has ended, or it would vanish at the
    // first frame. The final height is taken from m_open, not from the last animated value.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        setTrayHeight(m_open ? kOpenHeight : 0);
        setVisible(m_height > 0);
    });

    // Escape anywhere in the editor's window closes the tray.
    qApp->installEventFilter(this);
}

KRPhotoLibraryTray::~KRPhotoLibraryTray()
{
    qApp->removeEventFilter(this);
}

QColor KRPhotoLibraryTray::backgroundColor() const
{
    const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    return dark ? QColor::fromRgbF(0.16f, 0.16f, 0.16f) : QColor::fromRgbF(0.9686f, 0.9686f, 0.9686f);
}

// MARK: - Opening and closing

bool KRPhotoLibraryTray::isClosing() const
{
    // The null test must come first: the editor is held by a QPointer and may be gone before the
    // tray. isBusy relies on the same order, reaching isSending only when isClosing was false.
    return !m_editor || m_closed || m_editor->hasClosed();
}

bool KRPhotoLibraryTray::isBusy() const
{
    return isClosing() || m_editor->isSending();
}

void KRPhotoLibraryTray::choosePhoto()
{
    // This holds for closing as well as opening: while the editor is sending or can't take photos,
    // the tray stays as it is.
    if (isBusy() || !m_editor->canAttachPhotos())
        return;
    QWidget* button = m_editor->photoButton();
    if (!m_open) {
        // Room is made before the tray starts to open, because the decision rests on the text's
        // height without the opening tray.
        makeRoomForLibraryTray();
        m_open = true;
        m_libraryPicker->refreshPhotos();
        show();
        button->setProperty("tinted", true);
        button->setToolTip(QStringLiteral("Hide Photos"));
    } else {
        m_open = false;
        button->setProperty("tinted", false);
        button->setToolTip(QStringLiteral("Show Photos"));
        giveBackRoom();
    }
    // A checkable button toggles itself when clicked, and Escape gets here without any click, so
    // the checked state is set from m_open each time.
    if (auto* tool = qobject_cast<QAbstractButton*>(button)) {
        tool->setCheckable(true);
        tool->setChecked(m_open);
    }
    // Starting from the current height lets a second click in mid-slide turn the tray round
    // without a jump: stopped at 80 while opening, it runs from 80 back to 0.
    m_animation->stop();
    m_animation->setStartValue(m_height);
    m_animation->setEndValue(m_open ? kOpenHeight : 0);
    updateLibraryAttachmentSpacing();
    m_animation->start();
    if (!m_open)
        m_editor->textView()->setFocus();
}

void KRPhotoLibraryTray::setTrayHeight(int height)
{
    m_height = height;
    applyHeight();
}

void KRPhotoLibraryTray::applyHeight()
{
    // The gap above the photos is added on top of the animated height and kept free by the top
    // margin: 155 with a gap of 10 makes a widget 165 high. At height 0 the gap goes too, so a
    // closed tray takes no room.
    setFixedHeight(m_height > 0 ? m_height + m_spacing : 0);
    setContentsMargins(0, m_height > 0 ? m_spacing : 0, 0, 0);
}

void KRPhotoLibraryTray::updateLibraryAttachmentSpacing()
{
    m_spacing = m_open && m_editor && !m_editor->attachedPhotos().isEmpty() ? kAttachmentSpacing : 0;
    applyHeight();
}

void KRPhotoLibraryTray::makeRoomForLibraryTray()
{
    QWidget* window = m_editor ? m_editor->window() : nullptr;
    // An editor that is its own window is never resized here, nor in giveBackRoom.
    if (!window || window == m_editor)
        return;
    // Pending layout changes are applied first, otherwise the text height compared below could be
    // out of date.
    if (QLayout* layout = window->layout())
        layout->activate();
    QScreen* screen = window->screen();
    if (!screen || !window->isVisible())
        return;
    const int needed =
        m_editor->attachedPhotos().isEmpty() ? kTextHeightWithoutAttachments : kTextHeightWithAttachments;
    if (m_editor->textView()->height() >= needed || window->isFullScreen())
        return;
    const QRect visible = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    // Growth is limited by the usable screen height, frame included. A frame 980 high on 1040
    // usable pixels grows by 60 rather than 100.
    const int height = std::min(frame.height() + kWindowGrowth, visible.height());
    const int growth = height - frame.height();
    if (growth <= 0)
        return;
    const QRect geometry = window->geometry();
    // Both values are kept for giveBackRoom. The height is the one without the frame, as that is
    // what it compares later.
    m_windowGrowth = growth;
    m_grownHeight = geometry.height() + growth;
    // Wayland places windows itself: the window can only grow downwards there.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        window->resize(geometry.width(), geometry.height() + growth);
        return;
    }
    // The top edge stays unless the screen is too short below it.
    const int top = std::max(visible.top(), std::min(frame.top(), visible.bottom() + 1 - height));
    // The window moves by as much as its frame does, which keeps the title bar's offset. For a
    // frame 700 high at top 300 on a screen from 0 to 1040, the new height is 800, the lowest
    // possible top is 240, and the window moves up by 60.
    window->setGeometry(geometry.x(), geometry.y() + (top - frame.top()), geometry.width(), geometry.height() + growth);
}

void KRPhotoLibraryTray::giveBackRoom()
{
    // The growth is forgotten even when one of the checks below returns early, so it can't be
    // taken off the window a second time.
    const int growth = std::exchange(m_windowGrowth, 0);
    QWidget* window = m_editor ? m_editor->window() : nullptr;
    if (growth <= 0 || !window || window == m_editor || window->isFullScreen() || window->isMaximized())
        return;
    const QRect geometry = window->geometry();
    // Resized by the user meanwhile: the size is theirs now.
    if (geometry.height() != m_grownHeight)
        return;
    // The top edge stays where it is.
    window->resize(geometry.width(), geometry.height() - growth);
}

bool KRPhotoLibraryTray::hasSheet() const
{
    if (QApplication::activeModalWidget())
        return true;
    QWidget* window = m_editor ? m_editor->window() : nullptr;
    if (!window)
        return false;
    // The search covers dialogs at any depth below the window, and a visible one counts even if it
    // isn't modal: Escape is then left to it.
    const QList<QDialog*> dialogs = window->findChildren<QDialog*>();
    return std::any_of(dialogs.begin(), dialogs.end(), [](QDialog* dialog) { return dialog->isVisible(); });
}

bool KRPhotoLibraryTray::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the application, this sees the events of every object in it, so the cheap tests
    // come first. The cast below is valid only after the test of the type.
    if (event->type() != QEvent::KeyPress || !m_open || !m_editor)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    QWidget* widget = WatchedObjects::widget(watched);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !widget ||
        widget->window() != m_editor->window() || hasSheet())
        return false;
    choosePhoto();
    // Consumed, so the focused widget doesn't act on the same Escape.
    return true;
}

// MARK: - Status

void KRPhotoLibraryTray::showStatus(const QString& text, const QString& toolTip)
{
    m_status->setText(text);
    m_status->setToolTip(toolTip);
    m_status->show();
}

void KRPhotoLibraryTray::setProgressVisible(bool visible)
{
    m_progress->setVisible(visible);
}

QString KRPhotoLibraryTray::statusText() const
{
    return m_status->text();
}

QString KRPhotoLibraryTray::statusToolTip() const
{
    return m_status->toolTip();
}

bool KRPhotoLibraryTray::isStatusVisible() const
{
    return !m_status->isHidden();
}

bool KRPhotoLibraryTray::isProgressVisible() const
{
    return !m_progress->isHidden();
}

// MARK: - Importing

void KRPhotoLibraryTray::browsePhotoLibrary()
{
    if (!m_editor || m_closed)
        return;
    // Photos still being imported count as taken. With a maximum of 10, 7 attached and 3 pending
    // leave nothing free, and the dialog doesn't open.
    const qint64 free = KRPostController::kMaximumAttachments - m_editor->attachedPhotos().size() -
                        m_editor->pendingAttachmentSlots();
    if (free <= 0 || m_editor->isSending()) {
        showStatus(kNoFreeSlot);
        return;
    }
    OpenPanel::Request request;
    request.message = QStringLiteral("Choose photos to attach");
    request.allowedTypes = PhotoLibrary::imageExtensions();
    request.directory = PhotoLibrary::shared().folder();
    QPointer<KRPhotoLibraryTray> self(this);
    OpenPanel::current().runForFiles(request, [self](const QStringList& paths) {
        if (!self)
            return;
        bool refused = false;
        // The call stands before "|| refused" so that each picture is still offered to the queue
        // after an earlier one was refused.
        for (const QString& path : paths) {
            // The dialog cannot be told to offer pictures only, nor how many fit.
            if (PhotoLibrary::isImageFileName(path))
                refused = !self->enqueueLibraryPhoto(path, QDir::cleanPath(path)) || refused;
        }
        // Starting an import clears the status line, including a limit message that
        // enqueueLibraryPhoto has just set; that is why the message is set again below.
        self->importNextLibraryPhoto();
        // Said beside the spinner, after the loading has begun.
        if (refused && self->statusText().isEmpty())
            self->showStatus(kLimitReached);
    });
}

bool KRPhotoLibraryTray::enqueueLibraryPhoto(const QString& path, const QString& identifier)
{
    // True means only "not refused for the limit": a photo dropped because the editor is busy, or
    // one already queued, returns true as well. The duplicate test precedes the limit test, so
    // clicking a queued photo again in a full editor reports no limit.
    if (isBusy())
        return true;
    if (!identifier.isEmpty() && m_pendingIdentifiers.contains(identifier))
        return true;
    if (m_editor->attachedPhotos().size() + m_editor->pendingAttachmentSlots() >= KRPostController::kMaximumAttachments) {
        showStatus(kLimitReached);
        return false;
    }
    if (!identifier.isEmpty())
        m_pendingIdentifiers.insert(identifier);
    m_importQueue.append({path, identifier});
    // The slot is reserved now and released in finishLibraryPhotoImport. Every queued photo needs
    // both calls, or the count of free slots drifts.
    m_editor->adjustPendingAttachmentSlots(1);
    return true;
}

QString KRPhotoLibraryTray::importFolder(QString* problem)
{
    // A failure leaves the member empty, so the next import tries to make the folder again.
    if (m_importFolder.isEmpty()) {
        m_importFolder = AppFolders::makeTemporarySubfolder(QStringLiteral("Quillby-"), problem);
        // Left behind by a crash, it goes at the next start.
        if (!m_importFolder.isEmpty())
            KRSettings::addTemporaryFolder(m_importFolder);
    }
    return m_importFolder;
}

void KRPhotoLibraryTray::importNextLibraryPhoto()
{
    // One import runs at a time, and calling this while one runs is harmless. Only closing stops
    // the queue: photos queued before sending began are still imported.
    if (m_importInProgress || isClosing() || m_importQueue.isEmpty())
        return;
    m_importInProgress = true;
    m_status->clear();
    m_status->hide();
    setProgressVisible(true);
    // The entry stays at the head of the queue while it loads, so queuedPhotoCount includes it;
    // finishLibraryPhotoImport removes it.
    const QueuedPhoto next = m_importQueue.first();
    QString problem;
    const QString folder = importFolder(&problem);
    QPointer<KRPhotoLibraryTray> self(this);
    // Both success and failure end here, and the tray is looked at only on the main thread. If it
    // has been destroyed meanwhile, nothing else knows of the copy, so it is deleted on the spot.
    const auto finish = [self, next](const QString& copy, const QString& error) {
        Dispatch::main([self, next, copy, error] {
            if (self)
                self->finishLibraryPhotoImport(copy, next.identifier, error);
            else if (!copy.isEmpty())
                QFile::remove(copy);
        });
    };
    if (folder.isEmpty()) {
        finish(QString(), problem);
        return;
    }
    // The background work gets its own copies of the entry and the folder and touches no member of
    // the tray.
    Dispatch::background([next, folder, finish] {
        const PhotoLibrary::ImageData image = PhotoLibrary::imageData(next.path);
        if (!image.error.isEmpty()) {
            finish(QString(), image.error);
            return;
        }
        // A fresh name for each copy keeps pictures with the same file name from different folders
        // apart.
        const QString copy = folder + QLatin1Char('/') + Uuid::newString() + QLatin1Char('.') + image.extension;
        QString error;
        if (!AppFolders::writePrivateFile(copy, image.data, &error)) {
            finish(QString(), QStringLiteral("The photo could not be copied: %1").arg(error));
            return;
        }
        finish(copy, QString());
    });
}

void KRPhotoLibraryTray::finishLibraryPhotoImport(const QString& temporaryPath, const QString& identifier,
                                                  const QString& error)
{
    // The reserved slot is released before the photo is attached, or it would count twice for a
    // moment: 9 attached and 1 pending become 9 and 0, then 10 and 0.
    if (m_editor)
        m_editor->adjustPendingAttachmentSlots(-1);
    if (!m_importQueue.isEmpty())
        m_importQueue.removeFirst();
    // Once its import has ended, the same photo may be queued again.
    if (!identifier.isEmpty())
        m_pendingIdentifiers.remove(identifier);
    // Must be cleared before the call at the end, which returns at once while an import is in
    // progress.
    m_importInProgress = false;
    const bool closing = isClosing();
    // Between two queued photos the spinner stays on instead of flickering.
    if (closing || m_importQueue.isEmpty()) {
        setProgressVisible(false);
        m_status->show();
    }
    if (closing) {
        if (!temporaryPath.isEmpty())
            QFile::remove(temporaryPath);
        // Does what finishClose had to leave undone while this import was running. rmdir removes
        // only an empty folder; if it fails, the folder stays registered with KRSettings.
        if (m_closed && !m_importFolder.isEmpty() && QDir().rmdir(m_importFolder))
            KRSettings::removeTemporaryFolder(m_importFolder);
        return;
    }
    if (!temporaryPath.isEmpty() && error.isEmpty()) {
        m_temporaryFiles.append(temporaryPath);
        m_status->clear();
        m_status->setToolTip(QString());
        m_editor->attachPhotos({temporaryPath});
        m_editor->textView()->setFocus();
    } else {
        if (!temporaryPath.isEmpty())
            QFile::remove(temporaryPath);
        showStatus(kCouldNotLoad, error);
    }
    // A photo that failed doesn't hold up those queued behind it.
    importNextLibraryPhoto();
}

void KRPhotoLibraryTray::finishClose()
{
    // Set first, since isClosing reads it: from here on nothing is queued and no further import
    // starts.
    m_closed = true;
    setProgressVisible(false);
    m_libraryPicker->setSelectAsset({});
    qApp->removeEventFilter(this);
    // Only the copies made here: the user's own pictures are never touched.
    for (const QString& path : std::exchange(m_temporaryFiles, {}))
        QFile::remove(path);
    // While an import runs, its copy may still be written into the folder, so removing it is left
    // to finishLibraryPhotoImport.
    if (!m_importFolder.isEmpty() && !m_importInProgress && QDir().rmdir(m_importFolder))
        KRSettings::removeTemporaryFolder(m_importFolder);
}
