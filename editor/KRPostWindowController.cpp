/*
 * Runs one editor's window: the toolbar, a preview feed and the steps of closing. Notifications
 * from the editor drive the spinner and report an updated draft. A close goes through
 * closeEvent(), which refuses it during a send, asks about unsaved changes, or lets
 * closeApproved() finish. The prompt's answer comes in a later turn, so Don't Save, or a draft
 * update after Save, sets m_closeApproved and calls close() again. Whoever called closeAsking()
 * hears the outcome through tellWhetherClosed().
 */
#include "editor/KRPostWindowController.h"

#include <QAction>
#include <QCloseEvent>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

#include "editor/EditorNotifications.h"
#include "editor/KRPostController.h"
#include "editor/KRPostText.h"
#include "editor/QBPreviewController.h"
#include "platform/Alerts.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "shell/app/KRCommandRouter.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/seams/KRCommands.h"

namespace {

const QString kProgressItem = QStringLiteral("Progress");
const QString kAutosaveStatusItem = QStringLiteral("AutosaveStatus");
const QString kPreviewItem = QStringLiteral("Preview");
const QString kSendPostItem = QStringLiteral("SendPost");
// Dynamic property that names a toolbar action. The spacer has none, so toolbarItemIdentifiers()
// leaves it out.
const char* const kIdentifierProperty = "quillbyToolbarItem";

// What the first button of the close prompt does, and how the prompt reads.
struct ClosePrompt
{
    QString message;
    QString informative;
    QString firstButton; // empty: the prompt offers only Cancel and Don't Save
    bool sends = false;  // the first button publishes (sendPost:) rather than saves (save:)
};

// The cases are tried in order: a page, a post already published, then a draft or new post. Only
// the last depends on whether the save command is available.
ClosePrompt closePromptFor(const KRPostController& editor)
{
    if (editor.channel() == QLatin1String("pages"))
        return {QStringLiteral("Publish changes to blog page before closing?"),
                QStringLiteral("This will publish your changes to Quillby."), QStringLiteral("Publish"), true};
    const KRPostRef post = editor.editingPost();
    if (post && !post->isDraft)
        return {QStringLiteral("Save changes to blog post before closing?"),
                QStringLiteral("Updating will publish your changes to the post on your blog."),
                QStringLiteral("Update"), true};
    // The editor validates the save command as it would for a menu item, so the prompt offers Save
    // only when that command is enabled.
    KRMenuItemState save;
    save.action = KRCommands::save;
    editor.validateMenuItem(save);
    if (save.enabled)
        return {QStringLiteral("Save changes to blog post before closing?"),
                QStringLiteral("Saving will store the draft on Quillby."), QStringLiteral("Save"), false};
    // A save to a weblog would publish it: only leaving the changes is offered.
    return {QStringLiteral("Save changes to blog post before closing?"),
            QStringLiteral("Drafts are not kept for this blog: closing discards your changes."), QString(), false};
}

} // namespace

KRPostWindowController::KRPostWindowController(KRPostController* postController) : m_postController(postController)
{
    // Qt can quit the application when its last window closes; this window doesn't count for that.
    setAttribute(Qt::WA_QuitOnClose, false);
    setObjectName(QStringLiteral("PostWindow"));
    // 1. The editor fills the window.
    setCentralWidget(postController);
    postController->loadViewIfNeeded();
    updateTitle();
    resize(520, 420);
    // 2. The toolbar, 3. the observers, 4. the preview feed.
    setupToolbar();
    // The toolbar must exist by now: the progress observers, and the autosave handler set below,
    // insert their items into it.
    setupNotifications();
    schedulePreviewTick();
    // 5. Autosave reports its status here, for as long as this window lives.
    QPointer<KRPostWindowController> self(this);
    postController->startServerAutosaveWithStatusHandler([self](const QString& status) {
        if (!self)
            return;
        if (status.isEmpty())
            self->hideAutosaveStatus();
        else
            self->showAutosaveStatus(status);
    });
}

void KRPostWindowController::prepareSharedResources(std::function<void()> done)
{
    // Off the main thread: the image readers' plugins (the toolbar's icons need
    // them) and the Markdown extensions (the counter needs them).
    Dispatch::background([done = std::move(done)]() mutable {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(1, 1, QImage::Format_RGB32).save(&buffer, "PNG");
        buffer.close();
        buffer.open(QIODevice::ReadOnly);
        // Without a format the reader asks every plugin, and so loads them all.
        QImageReader(&buffer).read();
        KRPostText::countForText(QStringLiteral("*x*"));
        // On the main thread, in two turns so that neither holds up the user
        // for long: an editor made but never loaded (it asks the service
        // nothing and changes no setting), then its window drawn, unseen.
        Dispatch::main([done = std::move(done)]() mutable {
            // A QPointer, because the window has to last until the next turn and could be
            // destroyed before it comes.
            QPointer<QMainWindow> window = new QMainWindow;
            window->setCentralWidget(new KRPostController);
            QToolBar* toolbar = window->addToolBar(QString());
            toolbar->addWidget(new QPushButton(QStringLiteral("Preview"), toolbar));
            window->resize(520, 420);
            Dispatch::main([window, done = std::move(done)] {
                if (window) {
                    // grab() paints into a pixmap, so the window is drawn without being shown.
                    // Deleting the window also deletes the editor, which is its central widget.
                    window->grab();
                    delete window;
                }
                // Runs even if the window was gone before it could be drawn.
                if (done)
                    done();
            });
        });
    });
}

KRPostWindowController::~KRPostWindowController()
{
    // A window destroyed without a close still has to stop its timer and answer a waiting
    // closeAsking(). After an approved close the listener has already been told and its field is
    // empty, so it isn't called twice.
    Clock::current().cancel(m_previewTimer);
    tellWhetherClosed(m_didClose);
}

void KRPostWindowController::updateTitle()
{
    QString title;
    if (m_postController->isReply())
        title = QStringLiteral("Reply");
    else if (m_postController->editingPost())
        title = m_postController->isPage() ? QStringLiteral("Edit Page") : QStringLiteral("Edit Post");
    else
        title = m_postController->isPage() ? QStringLiteral("New Page") : QStringLiteral("New Post");
    // Qt shows an asterisk in place of [*] while the window is modified, the same state that
    // isNeedingSavePrompt() tests.
    setWindowTitle(title + QStringLiteral("[*]"));
}

// MARK: - Toolbar

void KRPostWindowController::setupToolbar()
{
    m_toolbar = addToolBar(QStringLiteral("PostToolbar"));
    m_toolbar->setObjectName(QStringLiteral("PostToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    // A main window lets the user hide its toolbars from a context menu; hiding the toggle action
    // and turning the menu off keeps this one in place.
    m_toolbar->toggleViewAction()->setVisible(false);
    setContextMenuPolicy(Qt::NoContextMenu);

    // An empty widget that takes up the free width, so that the items after it sit at the right
    // edge.
    auto* space = new QWidget(m_toolbar);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(space);

    auto* preview = new QPushButton(QStringLiteral("Preview"), m_toolbar);
    preview->setMinimumWidth(80);
    connect(preview, &QPushButton::clicked, this, [preview] {
        // No target of its own: the command travels the chain to the application.
        if (KRCommandRouter* router = KRCommandRouter::shared())
            router->perform(KRCommands::showPreview, preview);
    });
    m_previewItem = m_toolbar->addWidget(preview);
    m_previewItem->setProperty(kIdentifierProperty, kPreviewItem);

    m_sendButton = new QPushButton(m_postController->postButtonTitle(), m_toolbar);
    m_sendButton->setMinimumWidth(70);
    m_sendButton->setDefault(false);
    connect(m_sendButton, &QPushButton::clicked, m_postController,
            [this] { m_postController->sendPost(m_sendButton); });
    m_toolbar->addWidget(m_sendButton)->setProperty(kIdentifierProperty, kSendPostItem);
}

QStringList KRPostWindowController::toolbarItemIdentifiers() const
{
    QStringList identifiers;
    for (QAction* action : m_toolbar->actions()) {
        const QString identifier = action->property(kIdentifierProperty).toString();
        if (!identifier.isEmpty())
            identifiers << identifier;
    }
    return identifiers;
}

// Each new item goes directly before Preview, so the one inserted last stands nearest to it.
void KRPostWindowController::insertItem(const QString& identifier, QWidget* widget)
{
    // Left of Preview, or at the end without it.
    QAction* before = m_toolbar->actions().contains(m_previewItem) ? m_previewItem : nullptr;
    QAction* item = before ? m_toolbar->insertWidget(before, widget) : m_toolbar->addWidget(widget);
    item->setProperty(kIdentifierProperty, identifier);
}

// Removes the first item with this identifier; an unknown identifier changes nothing. The action
// owns the widget added with it, so the deferred delete also destroys the spinner or label, and
// the QPointer to it then turns null.
void KRPostWindowController::removeItem(const QString& identifier)
{
    for (QAction* action : m_toolbar->actions()) {
        if (action->property(kIdentifierProperty).toString() == identifier) {
            m_toolbar->removeAction(action);
            action->deleteLater();
            return;
        }
    }
}

void KRPostWindowController::startProgress()
{
    // The toolbar is asked rather than m_progressSpinner, because a spinner just removed exists
    // until its deferred deletion. A second start while the item is there only shows it again.
    if (!toolbarItemIdentifiers().contains(kProgressItem)) {
        auto* spinner = new QProgressBar(m_toolbar);
        // An empty range turns the bar into a busy indicator without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(30, 12);
        spinner->hide();
        m_progressSpinner = spinner;
        insertItem(kProgressItem, spinner);
    }
    if (m_progressSpinner)
        m_progressSpinner->show();
}

void KRPostWindowController::stopProgress()
{
    // Whether the send went on is known once its own steps have run.
    QPointer<KRPostWindowController> self(this);
    QTimer::singleShot(0, this, [self] {
        // While a send is still running, its outcome is open and the closing flags must stay as
        // they are.
        if (!self || self->m_postController->isSending())
            return;
        // Left set after a failed save, this flag would let a later draft update close the window
        // unasked.
        self->m_isSavingAndClosing = false;
        // The save chosen in the prompt has ended without closing the window.
        if (self->m_closeWaitsForSave && !self->m_didClose)
            self->tellWhetherClosed(false);
    });
    if (m_progressSpinner)
        m_progressSpinner->hide();
    removeItem(kProgressItem);
}

void KRPostWindowController::showAutosaveStatus(const QString& text)
{
    // The label is made at the first report; later reports only change its text until
    // hideAutosaveStatus() removes it.
    if (!m_autosaveStatusField) {
        auto* label = new QLabel(m_toolbar);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setMinimumWidth(120);
        label->setForegroundRole(QPalette::PlaceholderText);
        m_autosaveStatusField = label;
        insertItem(kAutosaveStatusItem, label);
    }
    // Two em spaces keep the right-aligned text clear of the Preview button.
    m_autosaveStatusField->setText(text + QStringLiteral("\u2003\u2003"));
}

void KRPostWindowController::hideAutosaveStatus()
{
    removeItem(kAutosaveStatusItem);
    // The label lives on until its deferred deletion, so the pointer is cleared at once. Otherwise
    // a status reported before then would go into a label no longer on the toolbar.
    m_autosaveStatusField = nullptr;
}

// MARK: - Notifications and the preview feed

void KRPostWindowController::setupNotifications()
{
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, EditorNotifications::PostStartProgress, [this](const Notification&) { startProgress(); },
                       m_postController);
    center.addObserver(this, EditorNotifications::PostStopProgress, [this](const Notification&) { stopProgress(); },
                       m_postController);
    center.addObserver(this, EditorNotifications::DraftDidUpdate, [this](const Notification&) { draftDidUpdate(); },
                       m_postController);
}

bool KRPostWindowController::isFrontPostWindow() const
{
    return m_frontWindowTest ? m_frontWindowTest() : true;
}

void KRPostWindowController::schedulePreviewTick()
{
    // Each tick schedules the next after its own work, so m_previewTimer names the pending tick,
    // the one that closeApproved() or the destructor cancels.
    m_previewTimer = Clock::current().schedule(kPreviewIntervalMs, this, [this] {
        previewTick();
        schedulePreviewTick();
    });
}

void KRPostWindowController::previewTick()
{
    // With several editors open, each would otherwise overwrite the preview with its own text
    // twice a second. The timer goes on in the back windows, so a window that comes to the front
    // feeds the preview at its next tick.
    if (!isFrontPostWindow())
        return;
    // The notification carries its values as QVariants, so the photos are wrapped one by one;
    // setCurrentPreviewTitle() takes the list as it is.
    QVariantList photos;
    for (const KRPhotoRef& photo : m_postController->attachedPhotos())
        photos << QVariant::fromValue(photo);
    QBPreviewController::setCurrentPreviewTitle(m_postController->currentTitle(), m_postController->currentText(),
                                                m_postController->attachedPhotos());
    NotificationCenter::defaultCenter().post(EditorNotifications::EditorWindowTextDidChange, this,
                                             {{EditorNotifications::KeyTitle, m_postController->currentTitle()},
                                              {EditorNotifications::KeyMarkdown, m_postController->currentText()},
                                              {EditorNotifications::KeyPhotos, photos}});
}

bool KRPostWindowController::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        m_postController->refreshDestinationsCache();
    return QMainWindow::event(event);
}

// MARK: - Closing

bool KRPostWindowController::isNeedingSavePrompt() const
{
    // An edited post whose text was deleted and that has no photos closes without a question,
    // since nothing would be left to save.
    return !m_postController->isReply() && isWindowModified() &&
           (!m_postController->currentText().isEmpty() || !m_postController->attachedPhotos().isEmpty());
}

// `done` may run before this returns: with true when no question is needed, with false when a send
// is under way. If the prompt appears, it waits for the answer and for any save that follows.
void KRPostWindowController::closeAsking(std::function<void(bool closed)> done)
{
    // A newer question replaces an older one's listener: the older has given up waiting.
    tellWhetherClosed(false);
    m_closeDone = std::move(done);
    close();
}

void KRPostWindowController::tellWhetherClosed(bool closed)
{
    m_closeWaitsForSave = false;
    // The field is emptied before the call, so a listener runs only once and may itself call
    // closeAsking() without its new listener being lost.
    if (auto done = std::exchange(m_closeDone, {}))
        done(closed);
}

void KRPostWindowController::closeEvent(QCloseEvent* event)
{
    // The closing steps have already run; a further close is accepted without repeating them.
    if (m_didClose) {
        event->accept();
        return;
    }
    if (m_postController->isSending()) {
        event->ignore();
        // If the running send was chosen in the prompt, its outcome is still to come and the
        // listener goes on waiting. During any other send the listener is told at once that the
        // window stays.
        if (!m_closeWaitsForSave)
            tellWhetherClosed(false);
        return;
    }
    // m_closeApproved lets the close() made after the answer pass; without it, Don't Save would
    // bring up the same question again.
    if (!m_closeApproved && isNeedingSavePrompt()) {
        event->ignore();
        // The question on screen answers this close too.
        if (!m_isAskingToClose)
            askBeforeClosing();
        return;
    }
    event->accept();
    closeApproved();
}

void KRPostWindowController::askBeforeClosing()
{
    const ClosePrompt prompt = closePromptFor(*m_postController);
    QStringList buttons;
    if (!prompt.firstButton.isEmpty())
        buttons << prompt.firstButton;
    buttons << QStringLiteral("Cancel") << QStringLiteral("Don't Save");
    // The positions depend on the buttons: in Publish, Cancel, Don't Save the last is the third,
    // while in Cancel, Don't Save it is the second. In the short prompt `first` is -1, so that
    // Cancel, now the first button, isn't taken for a save.
    const int dontSave = prompt.firstButton.isEmpty() ? Alerts::kSecondButton : Alerts::kThirdButton;
    const int first = prompt.firstButton.isEmpty() ? -1 : Alerts::kFirstButton;
    QPointer<KRPostWindowController> self(this);
    // Set now rather than when the alert appears, so that a second close before the next turn
    // doesn't queue another question.
    m_isAskingToClose = true;
    auto answer = [self, dontSave, first, sends = prompt.sends](int response) {
        if (!self)
            return;
        self->m_isAskingToClose = false;
        if (response == dontSave) {
            self->m_closeApproved = true;
            self->close();
        } else if (response == first) {
            // Both flags are set before the send starts, because it may end, and reach
            // draftDidUpdate(), before the call below returns.
            self->m_isSavingAndClosing = true;
            self->m_closeWaitsForSave = true;
            KRPostController* editor = self->m_postController;
            if (sends)
                editor->sendPost(self);
            else
                editor->save(self);
            // No send is running, so it has either ended already or never begun. If the window is
            // still open, the listener learns that it stays; otherwise the answer comes when the
            // send ends.
            if (!editor->isSending()) {
                self->m_isSavingAndClosing = false;
                if (!self->m_didClose)
                    self->tellWhetherClosed(false);
            }
        } else {
            // Cancel, or any other response, keeps the window and its changes.
            self->tellWhetherClosed(false);
        }
    };
    // Asked once this close has been refused, so that the answer may close the window.
    Dispatch::main(self, [self, prompt, buttons, answer = std::move(answer)] {
        Alerts::show({prompt.message, prompt.informative, buttons, self.data()}, answer);
    });
}

void KRPostWindowController::draftDidUpdate()
{
    // Read before the flag is cleared, so that one save closes the window at most once. If the
    // window is still modified or photos are attached, it stays open, and the listener isn't told
    // here.
    const bool closes = m_isSavingAndClosing && !isWindowModified();
    m_isSavingAndClosing = false;
    if (closes && m_postController->attachedPhotos().isEmpty()) {
        m_closeApproved = true;
        close();
    }
}

void KRPostWindowController::closeApproved()
{
    // Set before the other steps, so that a close() made by an observer of the notification or by
    // the listener is accepted without running them again.
    m_didClose = true;
    Clock::current().cancel(m_previewTimer);
    m_previewTimer = 0;
    m_postController->stopServerAutosave();
    m_postController->finishClose();
    NotificationCenter::defaultCenter().post(ShellNotifications::PostWindowDidClose, this);
    // Told last, when the preview timer and autosave have been stopped and the editor has
    // finished.
    tellWhetherClosed(true);
}
