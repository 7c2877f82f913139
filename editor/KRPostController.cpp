/*
 * Joins the parts of one post editor: title, text, attachments, destination, summary, autosave and
 * sending. The init functions fill in what the editor starts with; the view is set up once, at the
 * first show or through loadViewIfNeeded. Text set before the editor is visible waits in
 * m_pendingText and then goes in piece by piece, so code that needs the content asks currentText()
 * and not the text view. Changes to the content end in updateEditedState, which refreshes the
 * menus, the window's modified mark and the autosave. Commands that format, extend or send the
 * text finish the loading first.
 */
#include "editor/KRPostController.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QTextCursor>
#include <QToolButton>

#include "editor/EditorNotifications.h"
#include "editor/KRAltSheetHost.h"
#include "editor/KRAttachmentStrip.h"
#include "editor/KRHighlightingTextStorage.h"
#include "editor/KRPhotoLibraryTray.h"
#include "editor/KRPostBlogName.h"
#include "editor/KRPostCounter.h"
#include "editor/KRTextLoader.h"
#include "editor/KRUserCompletion.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/app/KRCommandRouter.h"
#include "shell/helpers/AlertExtensions.h"
#include "shell/helpers/ImageExtensions.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/helpers/TextViewExtensions.h"
#include "shell/seams/KRCommands.h"
#include "shell/views/KRHostnameField.h"
#include "ui_Post.h"

namespace {

const QString kPagesChannel = QStringLiteral("pages");
const QString kDefaultChannel = QStringLiteral("default");

// A null QString equals an empty one but stays null inside a QVariant. This makes sure that an
// empty string is handed on.
QString textOrEmpty(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

// C++ initialises members in the order of their declaration, whatever this list says. m_send is
// given *m_attachments and *m_autosave, so both have to be declared before it, and m_attachments
// before m_attachedPhotos.
KRPostController::KRPostController()
    : m_ui(std::make_unique<Ui::Post>()), m_attachments(new KRPostAttachments(this)),
      m_attachedPhotos(m_attachments->attachedPhotos()), m_autosave(new KRServerAutosave(*this, this, this)),
      m_send(new KRPostSend(*this, this, *m_attachments, *m_autosave, this)),
      m_destination(new KRPostDestination(this)),
      m_summary(new KRPostSummary(
          [this] { return KRPostSummary::pathForDestination(currentDestinationUID(), currentServerAutosaveSiteID()); },
          this))
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("Post"));
    kr_keepLayoutLinear(m_ui->textView);
    // The texts' fonts come with the view, so that an editor drawn before it
    // loads (KRPostWindowController::prepareSharedResources) loads them too.
    QFont font = m_ui->textView->font();
    font.setPixelSize(16);
    m_ui->textView->setFont(font);
    m_ui->textView->document()->setDocumentMargin(14);
    // The margin is a change of the document's frame: not a step for Undo.
    m_ui->textView->document()->clearUndoRedoStacks();
    QFont summaryFont = m_ui->summaryTextView->font();
    summaryFont.setPixelSize(14);
    m_ui->summaryTextView->setFont(summaryFont);
    m_summaryPane = new KRSummaryPane({m_ui->summaryBackgroundView, m_ui->summaryTextView, m_ui->generateSummaryButton,
                                       m_ui->summaryProgress, m_ui->textView},
                                      *m_summary, [this] { return currentText(); }, this);
    connect(m_summaryPane, &KRSummaryPane::edited, this, &KRPostController::updateEditedState);
    m_blogName = new KRPostBlogName(m_ui->blognameField, *m_destination, m_ui->textView, this, this);
    m_panes = new KRPostingPanes(m_ui->categoriesCollectionView, m_ui->containerLayout, *m_destination, this);
    connect(m_panes, &KRPostingPanes::selectionChanged, this, &KRPostController::updateEditedState);
    // Connected here and not in viewDidLoad, because the init functions change attachments and
    // destination before the view is loaded.
    setupAttachments();
    setupDestination();
    // The kind is converted by its number, so SendKind and KRPostSend::Kind must keep the same
    // values in the same order.
    connect(m_send, &KRPostSend::started, this,
            [this](KRPostSend::Kind kind) { emit sendRequested(SendKind(int(kind))); });
}

KRPostController::~KRPostController() = default;

// MARK: - Initialisers

KRPostController* KRPostController::initWithPost(const KRPostRef& post)
{
    auto* editor = new KRPostController;
    // Without a post this is a plain editor for a new entry.
    if (!post)
        return editor;
    editor->m_editingPost = post;
    editor->m_isEditingExistingPost = true;
    editor->m_attachments->setEditingExistingPost(true);
    editor->m_isReply = post->isReply;
    editor->m_channel = post->channel;
    editor->m_initialText = post->text;
    // An edited post shows its title field even when the title is empty; a reply never starts with
    // one.
    editor->m_isShowingTitle = !post->isReply;
    editor->m_destination->setSelectedCategories(post->categories);
    QStringList services;
    for (const QVariant& entry : post->syndication)
        services << entry.toString();
    editor->m_destination->setSelectedCrosspostUIDs(services);
    return editor;
}

KRPostController* KRPostController::initWithChannel(const QString& channel)
{
    auto* editor = new KRPostController;
    editor->m_channel = channel;
    if (channel == kPagesChannel)
        editor->m_isShowingTitle = true;
    return editor;
}

KRPostController* KRPostController::initWithText(const QString& text)
{
    auto* editor = new KRPostController;
    editor->m_initialText = text;
    return editor;
}

KRPostController* KRPostController::initWithPhoto(const KRPhotoRef& photo)
{
    auto* editor = new KRPostController;
    editor->m_attachments->appendPublished(photo);
    return editor;
}

KRPostController* KRPostController::initWithCategoryName(const QString& name)
{
    auto* editor = new KRPostController;
    if (!name.isEmpty()) {
        editor->m_destination->startInCategory(name);
        // A category given at the start also keeps viewDidLoad from restoring the saved pane
        // settings over this one.
        editor->m_panes->setShowingCategories(true);
    }
    return editor;
}

KRPostController* KRPostController::initWithPostID(const QString& postID, const QString& username)
{
    auto* editor = new KRPostController;
    // The opening "@name " is not made here: setupText builds it from m_replyUsername, but only
    // when no existing post is being edited.
    editor->m_isReply = true;
    editor->m_replyPostID = postID;
    editor->m_replyUsername = username;
    return editor;
}

// MARK: - Set-up

void KRPostController::showEvent(QShowEvent* event)
{
    // Does the set-up at the first show only; on later shows it returns at once.
    viewDidLoad();
    QWidget::showEvent(event);
    // Laid out before its window is, a long text would be laid out again at
    // every size the view passes through on the way to its own.
    if (m_pendingText)
        startTextLoad(*std::exchange(m_pendingText, std::nullopt));
}

void KRPostController::startTextLoad(const QString& text)
{
    QPlainTextEdit* view = m_ui->textView;
    // Made first: from here on the editor's text is the loader's.
    m_textLoader = new KRTextLoader(view->document(), text, this);
    // Any textChanged from here until the load ends is passed over by the handler in setupText,
    // because m_textLoader is set. Meanwhile currentText() answers from the loader and not from
    // the view, which is still filling up.
    kr_clearForPlainText(view, text);
    // Writing goes on after the text (after "@name " in a reply): the caret stays
    // at the end, and the end in sight, while the pieces before it go in.
    connect(m_textLoader, &KRTextLoader::pieceInserted, this, [this] {
        if (m_ui->textView->textCursor().atEnd())
            m_ui->textView->ensureCursorVisible();
        else
            m_ui->textView->moveCursor(QTextCursor::End);
    });
    connect(m_textLoader, &KRTextLoader::finished, this, [this] {
        // The member is cleared before textDidChange() runs, so that the load counts as over. The
        // loader is the sender of this very signal, hence deleteLater() and not delete.
        std::exchange(m_textLoader, nullptr)->deleteLater();
        m_ui->textView->moveCursor(QTextCursor::End);
        // The text is taken in as one change, as if set at once. Its handling
        // reads the text several times, and nothing changes it meanwhile.
        m_textRevision = m_ui->textView->document()->revision();
        m_textSnapshot = m_ui->textView->toPlainText();
        textDidChange();
        // Has to go before the next edit: currentText() prefers the snapshot to the view, so later
        // readers would get old text.
        m_textSnapshot.reset();
    });
    m_textLoader->start();
}

void KRPostController::finishTextLoad()
{
    // Does nothing unless a load is running. Text still waiting in m_pendingText is not touched,
    // which is why appendToText treats that case itself.
    if (m_textLoader)
        m_textLoader->finish();
}

void KRPostController::loadViewIfNeeded()
{
    viewDidLoad();
}

void KRPostController::viewDidLoad()
{
    if (m_viewLoaded)
        return;
    // Set before the steps below, so that a call back into viewDidLoad returns and
    // updateEditedState, which ignores everything until now, takes effect.
    m_viewLoaded = true;
    // The title goes in before the text, because setupText updates the counter, and that is hidden
    // for a titled post.
    setupTitle();
    setupText();
    setupCollectionView();
    setupSummary();
    setupBlogName();
    setupButtons();
    setupNotifications();
    refreshDestinationsFromCache();
    updateTitleHeader();
    // Only a plain new entry takes over the saved pane settings. An edited post, a reply and an
    // editor started in a category keep the panes as they are.
    if (!m_isEditingExistingPost && !m_isReply && m_destination->initialCategoryName().isEmpty()) {
        m_panes->setShowingCategories(UserDefaults::standard().boolForKey(SettingsKeys::IsShowingCategories));
        m_panes->setShowingCrosspostServices(
            UserDefaults::standard().boolForKey(SettingsKeys::IsShowingCrosspostServices));
    }
    m_panes->updateCategoriesPane();
    m_panes->updateCrosspostPane();
    // The panes above show what is known already; the downloads bring them up to date through the
    // signals connected in setupDestination.
    m_destination->downloadCategories();
    m_destination->downloadBlogs();
}

void KRPostController::setupTitle()
{
    m_ui->titleField->setTextMargins(14, 0, 14, 0);
    if (m_editingPost)
        m_ui->titleField->setText(m_editingPost->title);
    // Connected after the post's own title is filled in, so that this does not count as an edit.
    connect(m_ui->titleField, &QLineEdit::textChanged, this, [this] {
        updateRemainingChars();
        updateEditedState();
    });
}

void KRPostController::setupText()
{
    m_highlighter = new KRHighlightingTextStorage(m_ui->textView->document(), SpellChecker::shared());
    m_highlighter->setSpellingFilter(&KRPostController::filteredSpellingResults);
    m_userCompletion = new KRUserCompletion(m_ui->textView);
    // A new reply starts with its addressee; an edited reply, like any edited
    // entry, with its own text.
    if (m_isReply && !m_editingPost)
        setText(QStringLiteral("@%1 ").arg(m_replyUsername));
    else if (!m_initialText.isEmpty())
        setText(m_initialText);
    // Connected after the starting text is set above, so that putting it in does not run this
    // handler.
    connect(m_ui->textView, &QPlainTextEdit::textChanged, this, [this] {
        // Highlighting and spelling marks change the text's look and say so
        // too: only an edit (which moves the revision on) changes the content.
        const int revision = m_ui->textView->document()->revision();
        // A text going in piece by piece is one change, told once it is all in.
        if (revision == m_textRevision || m_textLoader)
            return;
        // Noted before the handling, so that a change of looks alone, which leaves the revision as
        // it is, is passed over.
        m_textRevision = revision;
        textDidChange();
    });
    updateRemainingChars();
    m_ui->photoButton->setVisible(canAttachPhotos());
}

QList<SpellChecker::Word> KRPostController::filteredSpellingResults(const QString& text,
                                                                   const QList<SpellChecker::Word>& misspelled)
{
    QList<SpellChecker::Word> kept;
    // Drops marks on three words that occur in HTML. In "<img src" a mark with start 1 and length
    // 3 covers "img" and goes; the comparison is exact, so "Img" keeps its mark.
    for (const SpellChecker::Word& word : misspelled) {
        const QStringView found = QStringView(text).mid(word.start, word.length);
        if (found != u"img" && found != u"blockquote" && found != u"quoteback")
            kept.append(word);
    }
    return kept;
}

void KRPostController::setText(const QString& text)
{
    // A visible editor takes the text at once. Otherwise it is only stored, replacing any text
    // stored before, and showEvent starts the load.
    if (isVisible())
        kr_setPlainText(m_ui->textView, text);
    else
        m_pendingText = text;
}

void KRPostController::setupCollectionView()
{
    m_strip->fitHeight();
    setupStopSending();
    m_strip->reload();
}

void KRPostController::setupButtons()
{
    m_ui->photoButton->setIcon(kr_imageWithSystemSymbolName(QStringLiteral("photo"), QStringLiteral("photo")));
    m_ui->photoButton->setAccessibleName(QStringLiteral("photo"));
    connect(m_ui->photoButton, &QToolButton::clicked, this, [this] { choosePhoto(); });
}

void KRPostController::setupNotifications()
{
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, EditorNotifications::AttachFiles, [this](const Notification& notification) {
        // Only what reached this editor's own text.
        if (notification.sender == m_ui->textView)
            m_attachments->attachFilesNotification(
                notification.userInfo.value(EditorNotifications::KeyPaths).toStringList(),
                notification.userInfo.value(EditorNotifications::KeyTemporaryFolders).toStringList());
    });
    center.addObserver(this, ShellNotifications::UpdatedBlog, [this](const Notification&) {
        // What an edited post may attach depends on the blog settings, so the button is judged
        // again along with the name and the destinations.
        m_ui->photoButton->setVisible(canAttachPhotos());
        setupBlogName();
        m_destination->downloadCategories();
        m_destination->downloadBlogs();
        updateEditedState();
    });
    center.addObserver(this, EditorNotifications::CategoryWasRenamed,
                       [this](const Notification& notification) { categoryWasRenamed(notification.userInfo); });
}

void KRPostController::refreshDestinationsFromCache()
{
    m_destination->refreshDestinationsFromCache();
    m_blogName->updateChevron();
}
// MARK: - Queries

QString KRPostController::currentText() const
{
    // The order matters. Text not shown yet comes first, then the snapshot held while a finished
    // load is handled, then the loader while pieces go in, and only then the view.
    if (m_pendingText)
        return *m_pendingText;
    if (m_textSnapshot)
        return *m_textSnapshot;
    return m_textLoader ? m_textLoader->text() : m_ui->textView->toPlainText();
}

QString KRPostController::currentTitle() const
{
    // A hidden title is never sent.
    return m_isShowingTitle ? m_ui->titleField->text() : QStringLiteral("");
}

QString KRPostController::postButtonTitle() const
{
    // An existing post is judged before the page test, so an edited page that is published reads
    // "Update" and not "Add Page".
    if (m_editingPost)
        return m_editingPost->isDraft ? QStringLiteral("Post") : QStringLiteral("Update");
    if (isPage())
        return QStringLiteral("Add Page");
    return QStringLiteral("Post");
}

bool KRPostController::canAttachPhotos() const
{
    if (m_isReply || isPage())
        return false;
    // A new post may carry photos whichever blog it goes to. An edited one needs the hosted blog
    // and no preference for an external one.
    if (m_editingPost)
        return hasBrindleBlog() && !prefersExternalBlog();
    return true;
}

bool KRPostController::hasTextOrAttachment() const
{
    // Asks the document whether it is empty instead of copying the whole text out, since this runs
    // at each change.
    const bool hasText = m_pendingText  ? !m_pendingText->isEmpty()
                         : m_textLoader ? !m_textLoader->text().isEmpty()
                                        : !m_ui->textView->document()->isEmpty();
    return hasText || !m_attachedPhotos.isEmpty();
}

void KRPostController::commandStateMayHaveChanged()
{
    const bool hasContent = hasTextOrAttachment();
    // The menus are validated again only when one of the two values flips: typing the first
    // character does it, the second leaves hasContent true and returns here.
    if (hasContent == m_hadTextOrAttachment && m_send->isSending() == m_wasSending)
        return;
    m_hadTextOrAttachment = hasContent;
    m_wasSending = m_send->isSending();
    KRCommandRouter::setNeedsValidation();
}

bool KRPostController::canSaveDraft() const
{
    // A published post being edited passes this test too; schedulePost adds its own check that the
    // post is a draft.
    return !m_send->isSending() && hasTextOrAttachment() && !isPage() && !m_isReply && hasBrindleBlog() &&
           !prefersExternalBlog();
}

QLabel* KRPostController::remainingField() const
{
    return m_ui->remainingField;
}

QWidget* KRPostController::generateSummaryButton() const
{
    return m_ui->generateSummaryButton;
}

QLineEdit* KRPostController::titleField() const
{
    return m_ui->titleField;
}

QPlainTextEdit* KRPostController::textView() const
{
    return m_ui->textView;
}

KRHostnameField* KRPostController::blognameField() const
{
    return m_ui->blognameField;
}

QWidget* KRPostController::photoButton() const
{
    return m_ui->photoButton;
}

// MARK: - Destination

void KRPostController::setBoundDestinationUID(const QString& uid)
{
    // Before the view is loaded only the value is stored; viewDidLoad sets up the name field
    // later.
    m_destination->setBoundDestinationUID(uid);
    if (m_viewLoaded)
        setupBlogName();
}
void KRPostController::setupDestination()
{
    connect(m_destination, &KRPostDestination::destinationsChanged, this, &KRPostController::setupBlogName);
    connect(m_destination, &KRPostDestination::categoriesArrived, this, [this] {
        // Opens the pane when the edited post has categories, so that its selection is in sight.
        // Otherwise the pane stays open or closed as it was.
        if (m_editingPost && !m_editingPost->categories.isEmpty())
            m_panes->setShowingCategories(true);
        m_panes->updateCategoriesPane();
    });
    connect(m_destination, &KRPostDestination::crosspostServicesArrived, this, [this](const QVariantList& services) {
        // A new entry cross-posts everywhere by default: that is no change of the user's.
        const bool wasEdited = isEdited();
        // wasEdited had to be read before this call, which can change the selected services and
        // with them the autosave payload.
        m_destination->setCrosspostServices(services, !m_editingPost);
        // An entry the user has not touched takes the new selection as its starting point. One
        // already edited keeps its old starting point, so the user's changes still count as
        // changes.
        if (!m_editingPost && m_autosave->isStarted() && !wasEdited)
            m_autosave->takeCurrentAsUnedited();
        m_panes->updateCrosspostPane();
        if (!m_editingPost)
            m_autosave->contentDidChange();
    });
}
// MARK: - Panes

void KRPostController::updateTitleHeader()
{
    m_ui->titleField->setVisible(m_isShowingTitle);
    m_ui->titleSeparatorLine->setVisible(m_isShowingTitle);
    // Hiding the title drops its text, so showing it again starts with an empty field. Clearing a
    // filled field emits textChanged, which brings the counter up to date.
    if (!m_isShowingTitle)
        m_ui->titleField->clear();
}

void KRPostController::categoryWasRenamed(const QVariantMap& info)
{
    // False means that nothing in this editor was renamed, so the panes and the edited state stay
    // as they are.
    if (!m_destination->renameCategory(info.value(EditorNotifications::KeyDestination).toString(),
                                       info.value(EditorNotifications::KeyOldName).toString(),
                                       info.value(EditorNotifications::KeyNewName).toString()))
        return;
    m_panes->updateCategoriesPane();
    updateEditedState();
}
void KRPostController::updateRemainingChars()
{
    // A titled post has no limit; a page never shows the counter, a reply always does.
    const bool hidden = m_isReply ? false : (!currentTitle().isEmpty() || isPage());
    m_ui->remainingField->setVisible(!hidden);
    // The counter is made at the first use and hands its result to showCount(). m_isOverLimit
    // changes only there, not in this method.
    if (!m_counter)
        m_counter = new KRPostCounter([this](const KRPostText::Count& count) { showCount(count); }, this);
    m_counter->count(currentText());
}

void KRPostController::showCount(const KRPostText::Count& count)
{
    const QString number = QString::number(count.count);
    m_ui->remainingField->setTextFormat(Qt::RichText);
    // With a count of 310 and a limit of 300 this shows a red 310 followed by a plain /300. The
    // span is why the label is set to rich text above.
    m_ui->remainingField->setText(
        (count.isOverLimit() ? QStringLiteral("<span style=\"color: rgb(255, 96, 87)\">%1</span>").arg(number) : number) +
        QStringLiteral("/%1").arg(count.limit));
    m_isOverLimit = count.isOverLimit();
    // Past the limit the post needs a title; the field stays when the text shrinks again.
    if (!m_isReply && m_isOverLimit && !m_isShowingTitle) {
        // The test for a title already showing makes this a single step: further counts over the
        // limit do not set up the header again.
        m_isShowingTitle = true;
        updateTitleHeader();
    }
}

void KRPostController::textDidChange()
{
    updateRemainingChars();
    updateEditedState();
    updateGenerateEnabled();
}

QString KRPostController::currentHTML() const
{
    return KRPostText::html(currentText());
}

QString KRPostController::currentProcessedMarkup() const
{
    return KRPostText::processedMarkup(currentText());
}

int KRPostController::maxCharsForCurrentText() const
{
    // The limit is worked out from the converted HTML and not from the typed text, so an edit can
    // change the limit as well as the count.
    return KRPostText::maxCharsForHTML(currentHTML());
}

void KRPostController::applyFormatBold(QObject*)
{
    // While pieces are still going in, the view holds only part of the text, so the load is
    // finished before the selection is changed: "word" becomes "**word**".
    finishTextLoad();
    kr_replaceSelectionBySurrounding(m_ui->textView, QStringLiteral("**"), QStringLiteral("**"));
}

void KRPostController::applyFormatItalic(QObject*)
{
    finishTextLoad();
    kr_replaceSelectionBySurrounding(m_ui->textView, QStringLiteral("_"), QStringLiteral("_"));
}

void KRPostController::applyFormatLink(QObject*)
{
    finishTextLoad();
    kr_applyMarkdownLink(m_ui->textView);
}

void KRPostController::toggleTitleField(QObject*)
{
    m_isShowingTitle = !m_isShowingTitle;
    updateTitleHeader();
    if (m_isShowingTitle)
        m_ui->titleField->setFocus();
    else
        m_ui->textView->setFocus();
    // currentTitle() counts the field only while it shows, so switching it can change the content
    // without a key being pressed.
    updateEditedState();
}

// MARK: - Menu validation

void KRPostController::validateMenuItem(KRMenuItemState& item) const
{
    // An action not named below leaves the item as it was handed in.
    const QByteArray& action = item.action;
    const bool pageOrReply = isPage() || m_isReply;
    // Attachments still loading do not disable the item: sendPost then shows an alert that says
    // what is being waited for.
    if (action == KRCommands::sendPost) {
        item.enabled = !m_send->isSending() && hasTextOrAttachment();
    } else if (action == KRCommands::save) {
        item.enabled = canSaveDraft();
    } else if (action == KRCommands::schedulePost) {
        // Has to agree with the test in schedulePost: a post that is already published cannot be
        // scheduled.
        item.enabled = canSaveDraft() && (!m_editingPost || m_editingPost->isDraft);
    } else if (action == KRCommands::toggleTitleField) {
        item.enabled = !pageOrReply;
        // A page has its title showing for good, so the item is checked though it cannot be used;
        // for a reply it is neither.
        item.checked = isPage() ? true : (!m_isReply && m_isShowingTitle);
    } else if (action == KRCommands::toggleCategories) {
        item.enabled = !pageOrReply;
        item.checked = !pageOrReply && m_panes->isShowingCategories();
    } else if (action == KRCommands::toggleCrossposting) {
        item.enabled = !pageOrReply;
        item.checked = !pageOrReply && m_panes->isShowingCrosspostServices();
    } else if (action == KRCommands::toggleSummary) {
        item.enabled = !pageOrReply;
        item.checked = !pageOrReply && m_summaryPane->isShowing();
    } else if (action == KRCommands::applyFormatBold || action == KRCommands::applyFormatItalic ||
               action == KRCommands::applyFormatLink) {
        // Formatting works on the selection in the post's text, so it is offered only while that
        // view has its window's focus.
        item.enabled = m_viewLoaded && m_ui->textView->window()->focusWidget() == m_ui->textView;
    }
}

// MARK: - Sending

bool KRPostController::validateReadyToUploadPost()
{
    // False is returned only after an alert has been shown, so call this just for a send the user
    // asked for and not to validate a menu item.
    std::optional<KRPostAttachments::Wait> wait = m_attachments->waitBeforeSending();
    // The tray's queued photos hold places too; this is for a queue the places missed.
    if (!wait && m_libraryTray && m_libraryTray->hasQueuedPhotos())
        wait = KRPostAttachments::Wait{
            QStringLiteral("Photos Still Loading"),
            QStringLiteral("Please wait for your selected photos to finish loading before posting.")};
    if (!wait)
        return true;
    kr_showOneButtonAlert(wait->title, wait->message, QStringLiteral("OK"));
    return false;
}

bool KRPostController::canStartSend()
{
    // An empty entry is refused without a word, before any check that could bring up an alert.
    if (!hasTextOrAttachment())
        return false;
    return validateReadyToUploadPost() && !m_send->isSending();
}

void KRPostController::sendPost(QObject*)
{
    // The view has to hold the whole text before the send begins, not just the pieces loaded so
    // far.
    finishTextLoad();
    if (!canStartSend())
        return;
    m_send->start(KRPostSend::Kind::Post);
}

void KRPostController::save(QObject*)
{
    finishTextLoad();
    // canSaveDraft() is silent and canStartSend() may show an alert. In this order no alert about
    // loading photos appears for an entry that cannot be a draft anyway.
    if (!canSaveDraft() || !canStartSend())
        return;
    m_send->start(KRPostSend::Kind::Draft);
}

void KRPostController::schedulePost(QObject*)
{
    finishTextLoad();
    // m_dateController is set only while the sheet is open, so a second command during that time
    // opens no second sheet.
    if (!canSaveDraft() || (m_editingPost && !m_editingPost->isDraft) || !canStartSend() || m_dateController)
        return;
    // The send starts when the sheet is confirmed; the editor stays idle meanwhile.
    m_dateController = new QBDateController(window());
    connect(m_dateController, &QDialog::finished, this, [this](int result) {
        // Emptying the member lets the command open a sheet again. deleteLater() leaves this one
        // alive until control is back in the event loop, so its date can still be read below.
        QPointer<QBDateController> sheet = std::exchange(m_dateController, nullptr);
        if (sheet)
            sheet->deleteLater();
        // 1 is QDialog::Accepted; any other result ends here. Sending is tested again, because
        // another send may have started while the sheet was open.
        if (result != 1 || !sheet || !sheet->date().isValid() || m_send->isSending())
            return;
        m_send->start(KRPostSend::Kind::Schedule, sheet->date());
    });
    m_dateController->open();
}

void KRPostController::appendToText(const QString& text)
{
    finishTextLoad();
    if (m_pendingText) {
        *m_pendingText += text;
        return;
    }
    QPlainTextEdit* view = m_ui->textView;
    // Anchor and position are kept apart, so a selection made backwards survives: anchor 9 and
    // position 4 come back as they were. Text added at the end moves neither, and a caret at the
    // old end stays in front of it.
    const QTextCursor selection = view->textCursor();
    const int anchor = selection.anchor();
    const int position = selection.position();
    QTextCursor end(view->document());
    end.movePosition(QTextCursor::End);
    // A step of its own: undoing it does not take back what was typed before.
    end.beginEditBlock();
    end.insertText(text);
    end.endEditBlock();
    QTextCursor restored(view->document());
    restored.setPosition(anchor);
    restored.setPosition(position, QTextCursor::KeepAnchor);
    view->setTextCursor(restored);
}

// MARK: - Edited state

QVariantMap KRPostController::currentServerAutosavePayload() const
{
    // The text comes from currentText(), so the payload is complete even while the view is still
    // being filled. Of the attachments only their number goes in.
    return {
        {QStringLiteral("title"), currentTitle()},
        {QStringLiteral("text"), textOrEmpty(currentText())},
        {QStringLiteral("summary"), textOrEmpty(currentSummary())},
        {QStringLiteral("categories"), m_destination->selectedCategories()},
        {QStringLiteral("crosspost_services"), m_destination->selectedCrosspostUIDs()},
        {QStringLiteral("attachment_count"), qsizetype(m_attachedPhotos.size())},
    };
}

QString KRPostController::currentServerAutosaveSiteID() const
{
    return KRServerAutosave::siteIDForDestination(currentDestinationUID());
}

void KRPostController::updateEditedState()
{
    // Attachments added by an init function already lead here; before the view is loaded such
    // calls must not mark the entry as edited or reach the autosave.
    if (!m_viewLoaded)
        return;
    commandStateMayHaveChanged();
    updateLibraryAttachmentSpacing();
    markEdited(isEdited());
    m_autosave->contentDidChange();
}

void KRPostController::startServerAutosaveWithStatusHandler(std::function<void(const QString&)> statusHandler)
{
    m_autosave->start(std::move(statusHandler));
    updateEditedState();
}

// MARK: What the autosave and the send read and are told

KRPublishInputs KRPostController::publishInputs() const
{
    KRPublishInputs inputs;
    inputs.title = currentTitle();
    inputs.summary = textOrEmpty(currentSummary());
    inputs.destination = currentDestinationUID();
    inputs.channel = m_channel;
    inputs.categories = m_destination->selectedCategories();
    inputs.services = m_destination->selectedCrosspostUIDs();
    inputs.attachments = m_attachedPhotos;
    return inputs;
}

void KRPostController::savedDraftMediaTaken()
{
    m_strip->reload();
    m_strip->fitHeight();
    updateRemainingChars();
    updateTitleHeader();
    updateGenerateEnabled();
}

void KRPostController::bindDestination(const QString& uid, bool show)
{
    // Without `show` only the destination is bound here; bringing the field's name and click
    // handler up to date is left to a later setupBlogName().
    m_destination->setBoundDestinationUID(uid);
    if (show)
        setupBlogName();
}

bool KRPostController::isMarkedEdited() const
{
    const QWidget* window = this->window();
    // An editor that sits in no other widget is its own window() and carries no mark, so it reads
    // as unedited.
    return window != this && window->isWindowModified();
}

void KRPostController::markEdited(bool edited)
{
    // Leaves an editor without a surrounding window unmarked, in step with isMarkedEdited().
    if (QWidget* window = this->window(); window != this)
        window->setWindowModified(edited);
}

// MARK: - Closing

void KRPostController::finishClose()
{
    m_hasClosed = true;
    m_summary->finishClose();
    m_attachments->finishClose();
    if (m_libraryTray)
        m_libraryTray->finishClose();
}

// MARK: - Attachments

QListWidget* KRPostController::photosCollectionView() const
{
    return m_ui->photosCollectionView;
}

void KRPostController::setupStopSending()
{
    // Stops a video's upload or the wait for its processing.
    m_stopSendingShortcut =
        new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    // Off until the send reports that it can be cancelled; an enabled shortcut would take Escape
    // away from other uses in the editor.
    m_stopSendingShortcut->setEnabled(false);
    connect(m_stopSendingShortcut, &QShortcut::activated, m_send, &KRPostSend::cancel);
    connect(m_send, &KRPostSend::cancellableChanged, m_stopSendingShortcut, &QShortcut::setEnabled);
}

void KRPostController::setupAttachments()
{
    m_strip = new KRAttachmentStrip(m_ui->photosCollectionView, *m_attachments, this);
    m_altSheets = new KRAltSheetHost(*m_attachments, this);
    // The attachments know neither the send nor the destination and ask through these functions
    // each time they need an answer. m_send and m_destination already exist, as both are made
    // before the constructor's body runs.
    m_attachments->setSendingCheck([this] { return m_send->isSending(); });
    m_attachments->setVideoDestinationCheck([this] { return m_destination->acceptsVideo(); });
    m_attachments->setProtectedURLs([this] { return m_send->pendingSavedMediaURLs(); });
    connect(m_attachments, &KRPostAttachments::attachmentsChanged, this, &KRPostController::attachmentsDidChange);
    connect(m_attachments, &KRPostAttachments::attachmentsAdded, this, &KRPostController::attachmentsWereAdded);
    connect(m_attachments, &KRPostAttachments::progressStarted, this, &KRPostController::startProgressAnimation);
    connect(m_attachments, &KRPostAttachments::progressStopped, this, &KRPostController::stopProgressAnimation);
    connect(m_attachments, &KRPostAttachments::pictureChanged, m_strip, &KRAttachmentStrip::showPicture);
    connect(m_strip, &KRAttachmentStrip::clicked, this, &KRPostController::clickedPhotoAtIndex);
    connect(m_strip, &KRAttachmentStrip::describeRequested, this, &KRPostController::editAttachedPhotoAccessibilityText);
    connect(m_strip, &KRAttachmentStrip::removeRequested, this,
            [this](const KRPhotoRef& photo) { removeAttachedPhoto(photo); });
    connect(m_altSheets, &KRAltSheetHost::finished, this, [this] {
        // A new description shows in the strip's tip.
        m_strip->reload();
        updateEditedState();
    });
}

void KRPostController::attachmentsDidChange()
{
    // The strip can close here once it is empty, but it is opened only from attachmentsWereAdded,
    // so an attachment the editor starts with does not open it this way.
    m_strip->reload();
    m_strip->closeIfEmpty();
    updateEditedState();
}

void KRPostController::attachmentsWereAdded()
{
    m_strip->open();
    m_attachments->checkMediaEndpoint();
    // The last photo the tray was loading is in: the tray has done its work.
    if (m_libraryTray && m_libraryTray->isOpen() && !m_libraryTray->hasQueuedPhotos())
        m_libraryTray->choosePhoto();
}

void KRPostController::editAttachedPhotoAccessibilityText(const KRPhotoRef& photo)
{
    // The strip names the record and not its place, so the index is looked up now. It is -1 when
    // the photo has left the list meanwhile, and then nothing opens.
    const qsizetype index = m_attachedPhotos.indexOf(photo);
    if (index >= 0)
        clickedPhotoAtIndex(int(index));
}

void KRPostController::clickedPhotoAtIndex(int index)
{
    // The index comes from the strip's click, so it is checked against the list as it is now.
    if (index < 0 || index >= m_attachedPhotos.size())
        return;
    m_altSheets->open(m_attachedPhotos.at(index), index, currentDestinationUID(),
                      KRPostSend::roadFor(false) == KRPostSend::Road::Hosted, window());
}

void KRPostController::choosePhoto()
{
    if (m_send->isSending() || !canAttachPhotos())
        return;
    // The tray is made at the first use and kept after that. It goes right after the strip in the
    // layout: with the strip at index 3 it is inserted at 4.
    if (!m_libraryTray) {
        m_libraryTray = new KRPhotoLibraryTray(this);
        const int index = m_ui->containerLayout->indexOf(m_ui->photosCollectionView);
        m_ui->containerLayout->insertWidget(index + 1, m_libraryTray);
    }
    m_libraryTray->choosePhoto();
}

void KRPostController::updateLibraryAttachmentSpacing()
{
    // There is no tray before the first choosePhoto(), while updateEditedState calls this at each
    // change.
    if (m_libraryTray)
        m_libraryTray->updateLibraryAttachmentSpacing();
}

