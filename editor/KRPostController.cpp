#include "editor/KRPostController.h"

#include <QMetaMethod>

#include <algorithm>
#include <cmath>

#include <QFile>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QCheckBox>
#include <QScrollArea>
#include <QShortcut>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include "editor/EditorNotifications.h"
#include "editor/KRAttachmentStripDelegate.h"
#include "editor/KRAttachmentUploader.h"
#include "editor/KRCheckboxPaneView.h"
#include "editor/KRPhotoAltController.h"
#include "editor/KRPhotoLibraryTray.h"
#include "editor/KRPostingCheckboxCell.h"
#include "editor/KRPhotoAltController.h"
#include "editor/KRPostCounter.h"
#include "editor/KRPostSummary.h"
#include "editor/KRPostDestination.h"
#include "editor/KRPostSend.h"
#include "editor/KRServerAutosave.h"
#include "editor/KRPostText.h"
#include "editor/KRUserCompletion.h"
#include "editor/KRHighlightingTextStorage.h"
#include "editor/KRHostedMicropub.h"
#include "editor/QBDateController.h"
#include "platform/Clock.h"
#include "platform/DateUtilities.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/OpenPanel.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "platform/VideoReencoder.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/AlertExtensions.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/helpers/ImageExtensions.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/TextViewExtensions.h"
#include "shell/app/KRCommandRouter.h"
#include "shell/seams/KRCommands.h"
#include "shell/service/KRClient.h"
#include "shell/views/KRBlogsController.h"
#include "shell/views/KRHostnameField.h"
#include "ui_Post.h"

namespace {

const QString kPagesChannel = QStringLiteral("pages");
const QString kDefaultChannel = QStringLiteral("default");

constexpr int kMaximumPaneHeight = 120;
constexpr int kPaneRowHeight = 30;
constexpr int kPaneSpacing = 4;
constexpr int kPhotoStripHeight = 100;
constexpr int kSummaryPaneHeight = 75;

QString hostOf(const QString& text)
{
    return QUrl(text).host();
}

QString textOrEmpty(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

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
    setupAttachments();
    setupDestination();
    connect(m_send, &KRPostSend::started, this,
            [this](KRPostSend::Kind kind) { emit sendRequested(SendKind(int(kind))); });
}

KRPostController::~KRPostController() = default;

// MARK: - Initialisers

KRPostController* KRPostController::initWithPost(const KRPostRef& post)
{
    auto* editor = new KRPostController;
    if (!post)
        return editor;
    editor->m_editingPost = post;
    editor->m_isEditingExistingPost = true;
    editor->m_attachments->setEditingExistingPost(true);
    editor->m_isReply = post->isReply;
    editor->m_channel = post->channel;
    editor->m_initialText = post->text;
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
        editor->m_isShowingCategories = true;
    }
    return editor;
}

KRPostController* KRPostController::initWithPostID(const QString& postID, const QString& username)
{
    auto* editor = new KRPostController;
    editor->m_isReply = true;
    editor->m_replyPostID = postID;
    editor->m_replyUsername = username;
    return editor;
}

// MARK: - Set-up

void KRPostController::showEvent(QShowEvent* event)
{
    viewDidLoad();
    QWidget::showEvent(event);
    // Laid out before its window is, a long text would be laid out again at
    // every size the view passes through on the way to its own.
    if (m_pendingText) {
        kr_setPlainText(m_ui->textView, *m_pendingText);
        m_pendingText.reset();
        // Writing goes on after the text (after "@name " in a reply).
        m_ui->textView->moveCursor(QTextCursor::End);
    }
}

void KRPostController::loadViewIfNeeded()
{
    viewDidLoad();
}

void KRPostController::viewDidLoad()
{
    if (m_viewLoaded)
        return;
    m_viewLoaded = true;
    setupTitle();
    setupText();
    setupCollectionView();
    setupSummary();
    setupBlogName();
    setupButtons();
    setupNotifications();
    refreshDestinationsFromCache();
    updateTitleHeader();
    if (!m_isEditingExistingPost && !m_isReply && m_destination->initialCategoryName().isEmpty()) {
        m_isShowingCategories = UserDefaults::standard().boolForKey(SettingsKeys::IsShowingCategories);
        m_isShowingCrosspostServices =
            UserDefaults::standard().boolForKey(SettingsKeys::IsShowingCrosspostServices);
    }
    updateCategoriesPane();
    updateCrosspostPane();
    m_destination->downloadCategories();
    m_destination->downloadBlogs();
}

void KRPostController::setupTitle()
{
    m_ui->titleField->setTextMargins(14, 0, 14, 0);
    if (m_editingPost)
        m_ui->titleField->setText(m_editingPost->title);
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
    connect(m_ui->textView, &QPlainTextEdit::textChanged, this, [this] {
        // Highlighting and spelling marks change the text's look and say so
        // too: only an edit (which moves the revision on) changes the content.
        const int revision = m_ui->textView->document()->revision();
        if (revision == m_textRevision)
            return;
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
    for (const SpellChecker::Word& word : misspelled) {
        const QStringView found = QStringView(text).mid(word.start, word.length);
        if (found != u"img" && found != u"blockquote" && found != u"quoteback")
            kept.append(word);
    }
    return kept;
}

void KRPostController::setText(const QString& text)
{
    if (isVisible())
        kr_setPlainText(m_ui->textView, text);
    else
        m_pendingText = text;
}

void KRPostController::setupCollectionView()
{
    // The cross-posting pane lies between the categories pane and the attachment strip.
    auto* crosspost = new QScrollArea(m_ui->containerView);
    crosspost->setObjectName(QStringLiteral("crosspostCollectionView"));
    crosspost->setFrameShape(QFrame::NoFrame);
    crosspost->setWidgetResizable(true);
    crosspost->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int index = m_ui->containerLayout->indexOf(m_ui->categoriesCollectionView);
    m_ui->containerLayout->insertWidget(index + 1, crosspost);
    m_ui->containerLayout->insertSpacing(index + 1, kPaneSpacing);
    m_crosspostCollectionView = crosspost;
    m_categoriesPaneView = new KRCheckboxPaneView;
    m_categoriesPaneView->setObjectName(QStringLiteral("categoriesPaneView"));
    m_ui->categoriesCollectionView->setWidget(m_categoriesPaneView);
    m_crosspostPaneView = new KRCheckboxPaneView;
    m_crosspostPaneView->setObjectName(QStringLiteral("crosspostPaneView"));
    crosspost->setWidget(m_crosspostPaneView);
    m_ui->photosCollectionView->setFixedHeight(m_attachedPhotos.isEmpty() ? 0 : kPhotoStripHeight);
    setupPhotoStrip();
    m_ui->categoriesCollectionView->setFixedHeight(0);
    crosspost->setFixedHeight(0);
}

void KRPostController::setupSummary()
{
    m_isShowingSummary = false;
    if (m_editingPost)
        m_ui->summaryTextView->setPlainText(m_editingPost->summary);
    updateSummaryPane();
    summaryTextDidChange(false);
    connect(m_ui->summaryTextView, &QPlainTextEdit::textChanged, this, [this] { summaryTextDidChange(true); });
    connect(m_ui->generateSummaryButton, &QPushButton::clicked, this, [this] { generateSummary(); });
    connect(m_summary, &KRPostSummary::progressChanged, m_ui->summaryProgress, &QWidget::setVisible);
    connect(m_summary, &KRPostSummary::summaryArrived, this, [this](const QString& summary) {
        // A summary the user wrote meanwhile is kept.
        if (currentSummary().isEmpty())
            m_ui->summaryTextView->setPlainText(summary);
    });
}

void KRPostController::generateSummary()
{
    m_summary->generate(currentText());
}

bool KRPostController::isPollingSummary() const
{
    return m_summary->isPolling();
}

void KRPostController::summaryTextDidChange(bool edited)
{
    const bool usesAI = KRSettings::boolForKey(SettingsKeys::IsUsingAI);
    const bool offers = usesAI && currentSummary().isEmpty();
    m_ui->generateSummaryButton->setVisible(offers);
    m_ui->summaryTextView->setFixedHeight(offers ? 38 : 60);
    if (offers)
        updateGenerateEnabled();
    if (edited)
        updateEditedState();
}

void KRPostController::setupBlogName()
{
    KRHostnameField* field = m_ui->blognameField;
    field->setVisible(!m_isReply);
    if (m_isReply)
        return;
    if (!hasBrindleBlog() || prefersExternalBlog()) {
        const QString me = KRSettings::stringForKey(SettingsKeys::ExternalMicropubMe);
        field->setStringValue(hasMicropubBlog() ? hostOf(me)
                                                : hostOf(KRSettings::stringForKey(SettingsKeys::ExternalBlogEndpoint)));
    } else {
        QString name = currentDestinationName();
        if (name.isEmpty())
            name = KRSettings::stringForKey(SettingsKeys::AccountDefaultSite);
        field->setStringValue(name);
    }
    if (!boundDestinationUID().isEmpty()) {
        field->setMouseDownHandler({});
    } else {
        QPointer<KRPostController> self(this);
        field->setMouseDownHandler([self](KRHostnameField*, QMouseEvent*) {
            if (self)
                self->showBlogsMenu();
        });
    }
    field->setShowsChevron(boundDestinationUID().isEmpty() && KRBlogsController::hasMultipleCachedDestinations());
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
    center.addObserver(this, EditorNotifications::RemoveAttachedPhoto, [this](const Notification& notification) {
        // Only this editor's own sheet: another editor's index means nothing here.
        if (!m_altController || notification.sender != m_altController)
            return;
        const qsizetype index = m_attachedPhotos.indexOf(m_altPhoto);
        if (m_altPhoto && index >= 0)
            removePhotoAtIndex(int(index));
    });
    center.addObserver(this, ShellNotifications::UpdatedBlog, [this](const Notification&) {
        m_ui->photoButton->setVisible(canAttachPhotos());
        setupBlogName();
        m_destination->downloadCategories();
        m_destination->downloadBlogs();
        updateEditedState();
    });
    center.addObserver(this, EditorNotifications::PostingCheckboxChanged,
                       [this](const Notification& notification) { postingCheckboxChanged(notification.sender); });
    center.addObserver(this, EditorNotifications::CategoryWasRenamed,
                       [this](const Notification& notification) { categoryWasRenamed(notification.userInfo); });
}

void KRPostController::refreshDestinationsFromCache()
{
    m_destination->refreshDestinationsFromCache();
    m_ui->blognameField->setShowsChevron(boundDestinationUID().isEmpty() &&
                                         KRBlogsController::hasMultipleCachedDestinations());
}
void KRPostController::refreshDestinationsCache()
{
    m_destination->refreshDestinationsCache();
}

// MARK: - Queries

QString KRPostController::currentText() const
{
    return m_pendingText ? *m_pendingText : m_ui->textView->toPlainText();
}

QString KRPostController::currentTitle() const
{
    // A hidden title is never sent.
    return m_isShowingTitle ? m_ui->titleField->text() : QStringLiteral("");
}

QString KRPostController::currentSummary() const
{
    return m_ui->summaryTextView->toPlainText();
}

QString KRPostController::postButtonTitle() const
{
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
    if (m_editingPost)
        return hasBrindleBlog() && !prefersExternalBlog();
    return true;
}

bool KRPostController::hasBrindleBlog() const
{
    return KRSettings::hasBrindleBlog();
}

bool KRPostController::prefersExternalBlog() const
{
    return KRSettings::prefersExternalBlog();
}

bool KRPostController::hasMicropubBlog() const
{
    return KRSettings::hasMicropubBlog();
}

bool KRPostController::hasTextOrAttachment() const
{
    const bool hasText = m_pendingText ? !m_pendingText->isEmpty() : !m_ui->textView->document()->isEmpty();
    return hasText || !m_attachedPhotos.isEmpty();
}

void KRPostController::commandStateMayHaveChanged()
{
    const bool hasContent = hasTextOrAttachment();
    if (hasContent == m_hadTextOrAttachment && m_send->isSending() == m_wasSending)
        return;
    m_hadTextOrAttachment = hasContent;
    m_wasSending = m_send->isSending();
    KRCommandRouter::setNeedsValidation();
}

bool KRPostController::canSaveDraft() const
{
    return !m_send->isSending() && hasTextOrAttachment() && !isPage() && !m_isReply && hasBrindleBlog() &&
           !prefersExternalBlog();
}

QLabel* KRPostController::remainingField() const
{
    return m_ui->remainingField;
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

QWidget* KRPostController::summaryBackgroundView() const
{
    return m_ui->summaryBackgroundView;
}

QPlainTextEdit* KRPostController::summaryTextView() const
{
    return m_ui->summaryTextView;
}

QWidget* KRPostController::generateSummaryButton() const
{
    return m_ui->generateSummaryButton;
}

QWidget* KRPostController::categoriesPane() const
{
    return m_ui->categoriesCollectionView;
}

// MARK: - Destination

QString KRPostController::currentDestinationUID() const
{
    return m_destination->currentDestinationUID();
}
QString KRPostController::currentDestinationName() const
{
    return m_destination->currentDestinationName();
}
void KRPostController::setBoundDestinationUID(const QString& uid)
{
    m_destination->setBoundDestinationUID(uid);
    if (m_viewLoaded)
        setupBlogName();
}
void KRPostController::showBlogsMenu()
{
    if (prefersExternalBlog() || !boundDestinationUID().isEmpty())
        return;
    QMenu* menu = KRBlogsController::blogsMenu(this);
    if (menu->isEmpty()) {
        menu->deleteLater();
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Picked or not, writing goes on where it was.
    QPointer<QWidget> text = m_ui->textView;
    connect(menu, &QMenu::aboutToHide, this, [text] {
        QTimer::singleShot(0, text, [text] {
            if (text)
                text->setFocus(Qt::PopupFocusReason);
        });
    });
    KRHostnameField* field = m_ui->blognameField;
    menu->popup(field->mapToGlobal(field->hostnameRect().topLeft()));
}

void KRPostController::blogNameClicked()
{
    showBlogsMenu();
}

void KRPostController::setupDestination()
{
    connect(m_destination, &KRPostDestination::destinationsChanged, this, &KRPostController::setupBlogName);
    connect(m_destination, &KRPostDestination::categoriesArrived, this, [this] {
        if (m_editingPost && !m_editingPost->categories.isEmpty())
            m_isShowingCategories = true;
        updateCategoriesPane();
    });
    connect(m_destination, &KRPostDestination::crosspostServicesArrived, this, [this](const QVariantList& services) {
        // A new entry cross-posts everywhere by default: that is no change of the user's.
        const bool wasEdited = isEdited();
        m_destination->setCrosspostServices(services, !m_editingPost);
        if (!m_editingPost && m_autosave->isStarted() && !wasEdited)
            m_autosave->takeCurrentAsUnedited();
        updateCrosspostPane();
        if (!m_editingPost)
            m_autosave->contentDidChange();
    });
}
// MARK: - Panes

void KRPostController::updateTitleHeader()
{
    m_ui->titleField->setVisible(m_isShowingTitle);
    m_ui->titleSeparatorLine->setVisible(m_isShowingTitle);
    if (!m_isShowingTitle)
        m_ui->titleField->clear();
}

int KRPostController::calculatedPaneHeightForTitles(const QStringList& titles, int width)
{
    return KRCheckboxPaneView::calculatedHeightForTitles(titles, width);
}

void KRPostController::updateCategoriesPane()
{
    const QStringList shown = m_destination->displayedCategories();
    const QStringList selected = m_destination->selectedCategories();
    QList<KRPostingCheckboxCell*> cells;
    for (const QString& name : shown)
        cells << new KRCategoryCell(name, selected.contains(name));
    m_categoriesPaneView->setCells(cells);
    m_categoriesHeight =
        m_isShowingCategories
            ? std::min(kMaximumPaneHeight,
                       calculatedPaneHeightForTitles(shown, m_ui->categoriesCollectionView->viewport()->width()))
            : 0;
    m_ui->categoriesCollectionView->setFixedHeight(m_categoriesHeight);
}

void KRPostController::updateCrosspostPane()
{
    if (!m_crosspostCollectionView)
        return;
    const QStringList selected = m_destination->selectedCrosspostUIDs();
    QList<KRPostingCheckboxCell*> cells;
    for (const QVariant& service : m_destination->crosspostServices()) {
        const QVariantMap target = service.toMap();
        const QString uid = target.value(QStringLiteral("uid")).toString();
        cells << new QBCrosspostCell(uid, target.value(QStringLiteral("name")).toString(), selected.contains(uid));
    }
    m_crosspostPaneView->setCells(cells);
    auto* pane = static_cast<QScrollArea*>(m_crosspostCollectionView);
    m_crosspostHeight =
        m_isShowingCrosspostServices
            ? std::min(kMaximumPaneHeight, calculatedPaneHeightForTitles(m_destination->crosspostTitles(), pane->viewport()->width()))
            : 0;
    pane->setFixedHeight(m_crosspostHeight);
}

void KRPostController::postingCheckboxChanged(QObject* sender)
{
    // Other editors' panes are theirs.
    auto* cell = qobject_cast<KRPostingCheckboxCell*>(sender);
    if (!cell || !cell->checkbox())
        return;
    const bool checked = cell->checkbox()->isChecked();
    if (qobject_cast<KRCategoryCell*>(cell) && m_categoriesPaneView->cells().contains(cell))
        m_destination->setCategorySelected(cell->value(), checked);
    else if (qobject_cast<QBCrosspostCell*>(cell) && m_crosspostPaneView->cells().contains(cell))
        m_destination->setCrosspostSelected(cell->value(), checked);
    else
        return;
    updateEditedState();
}
void KRPostController::categoryWasRenamed(const QVariantMap& info)
{
    if (!m_destination->renameCategory(info.value(EditorNotifications::KeyDestination).toString(),
                                       info.value(EditorNotifications::KeyOldName).toString(),
                                       info.value(EditorNotifications::KeyNewName).toString()))
        return;
    updateCategoriesPane();
    updateEditedState();
}
void KRPostController::resetInitialCategoryDisplay()
{
    m_resetInitialCategoryTimer = 0;
    m_destination->resetInitialCategory();
    updateCategoriesPane();
}

void KRPostController::updateSummaryPane()
{
    m_ui->summaryBackgroundView->setFixedHeight(m_isShowingSummary ? kSummaryPaneHeight : 0);
    m_ui->summaryBackgroundView->setVisible(m_isShowingSummary);
    if (m_viewLoaded) {
        if (m_isShowingSummary)
            m_ui->summaryTextView->setFocus();
        else
            m_ui->textView->setFocus();
    }
    summaryTextDidChange(false);
}

void KRPostController::updateGenerateEnabled()
{
    m_ui->generateSummaryButton->setEnabled(!currentText().isEmpty());
}

void KRPostController::updateRemainingChars()
{
    // A titled post has no limit; a page never shows the counter, a reply always does.
    const bool hidden = m_isReply ? false : (!currentTitle().isEmpty() || isPage());
    m_ui->remainingField->setVisible(!hidden);
    if (!m_counter)
        m_counter = new KRPostCounter([this](const KRPostText::Count& count) { showCount(count); }, this);
    m_counter->count(currentText());
}

void KRPostController::showCount(const KRPostText::Count& count)
{
    const QString number = QString::number(count.count);
    m_ui->remainingField->setTextFormat(Qt::RichText);
    m_ui->remainingField->setText(
        (count.isOverLimit() ? QStringLiteral("<span style=\"color: rgb(255, 96, 87)\">%1</span>").arg(number) : number) +
        QStringLiteral("/%1").arg(count.limit));
    m_isOverLimit = count.isOverLimit();
    // Past the limit the post needs a title; the field stays when the text shrinks again.
    if (!m_isReply && m_isOverLimit && !m_isShowingTitle) {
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
    return KRPostText::maxCharsForHTML(currentHTML());
}

void KRPostController::applyFormatBold(QObject*)
{
    kr_replaceSelectionBySurrounding(m_ui->textView, QStringLiteral("**"), QStringLiteral("**"));
}

void KRPostController::applyFormatItalic(QObject*)
{
    kr_replaceSelectionBySurrounding(m_ui->textView, QStringLiteral("_"), QStringLiteral("_"));
}

void KRPostController::applyFormatLink(QObject*)
{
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
    updateEditedState();
}

void KRPostController::toggleCategories(QObject*)
{
    if (m_resetInitialCategoryTimer != 0)
        Clock::current().cancel(m_resetInitialCategoryTimer);
    m_resetInitialCategoryTimer = 0;
    if (!m_isShowingCategories && !m_destination->initialCategoryName().isEmpty())
        resetInitialCategoryDisplay();
    m_isShowingCategories = !m_isShowingCategories;
    UserDefaults::standard().setObject(m_isShowingCategories, SettingsKeys::IsShowingCategories);
    updateCategoriesPane();
    // Once the pane is closed, it shows every category the next time.
    if (!m_isShowingCategories && !m_destination->initialCategoryName().isEmpty())
        m_resetInitialCategoryTimer = Clock::current().schedule(1000, this, [this] { resetInitialCategoryDisplay(); });
}

void KRPostController::toggleCrossposting(QObject*)
{
    m_isShowingCrosspostServices = !m_isShowingCrosspostServices;
    UserDefaults::standard().setObject(m_isShowingCrosspostServices, SettingsKeys::IsShowingCrosspostServices);
    updateCrosspostPane();
}

void KRPostController::toggleSummary(QObject*)
{
    m_isShowingSummary = !m_isShowingSummary;
    updateSummaryPane();
}

// MARK: - Menu validation

void KRPostController::validateMenuItem(KRMenuItemState& item) const
{
    const QByteArray& action = item.action;
    const bool pageOrReply = isPage() || m_isReply;
    if (action == KRCommands::sendPost) {
        item.enabled = !m_send->isSending() && hasTextOrAttachment();
    } else if (action == KRCommands::save) {
        item.enabled = canSaveDraft();
    } else if (action == KRCommands::schedulePost) {
        item.enabled = canSaveDraft() && (!m_editingPost || m_editingPost->isDraft);
    } else if (action == KRCommands::toggleTitleField) {
        item.enabled = !pageOrReply;
        item.checked = isPage() ? true : (!m_isReply && m_isShowingTitle);
    } else if (action == KRCommands::toggleCategories) {
        item.enabled = !pageOrReply;
        item.checked = !pageOrReply && m_isShowingCategories;
    } else if (action == KRCommands::toggleCrossposting) {
        item.enabled = !pageOrReply;
        item.checked = !pageOrReply && m_isShowingCrosspostServices;
    } else if (action == KRCommands::toggleSummary) {
        item.enabled = !pageOrReply;
        item.checked = !pageOrReply && m_isShowingSummary;
    } else if (action == KRCommands::applyFormatBold || action == KRCommands::applyFormatItalic ||
               action == KRCommands::applyFormatLink) {
        item.enabled = m_viewLoaded && m_ui->textView->window()->focusWidget() == m_ui->textView;
    }
}

// MARK: - Sending

bool KRPostController::hasPendingVideoTranscodes() const
{
    return m_attachments->hasPendingVideoTranscodes();
}

bool KRPostController::validateReadyToUploadPost()
{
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
    if (!hasTextOrAttachment())
        return false;
    return validateReadyToUploadPost() && !m_send->isSending();
}

void KRPostController::sendPost(QObject*)
{
    if (!canStartSend())
        return;
    m_send->start(KRPostSend::Kind::Post);
}

void KRPostController::save(QObject*)
{
    if (!canSaveDraft() || !canStartSend())
        return;
    m_send->start(KRPostSend::Kind::Draft);
}

void KRPostController::schedulePost(QObject*)
{
    if (!canSaveDraft() || (m_editingPost && !m_editingPost->isDraft) || !canStartSend() || m_dateController)
        return;
    // The send starts when the sheet is confirmed; the editor stays idle meanwhile.
    m_dateController = new QBDateController(window());
    connect(m_dateController, &QDialog::finished, this, [this](int result) {
        QPointer<QBDateController> sheet = std::exchange(m_dateController, nullptr);
        if (sheet)
            sheet->deleteLater();
        if (result != 1 || !sheet || !sheet->date().isValid() || m_send->isSending())
            return;
        m_send->start(KRPostSend::Kind::Schedule, sheet->date());
    });
    m_dateController->open();
}

void KRPostController::appendToText(const QString& text)
{
    if (m_pendingText) {
        *m_pendingText += text;
        return;
    }
    QPlainTextEdit* view = m_ui->textView;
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
    reloadPhotos();
    m_ui->photosCollectionView->setFixedHeight(m_attachedPhotos.isEmpty() ? 0 : kPhotoStripHeight);
    updateRemainingChars();
    updateTitleHeader();
    updateGenerateEnabled();
}

QWidget* KRPostController::sendWindow() const
{
    return window();
}

QVariantMap KRPostController::autosavePayload() const
{
    return currentServerAutosavePayload();
}

QString KRPostController::autosaveText() const
{
    return currentText();
}

QString KRPostController::autosaveDestinationUID() const
{
    return currentDestinationUID();
}

bool KRPostController::isReplyOrPage() const
{
    return m_isReply || isPage();
}

bool KRPostController::hasMedia() const
{
    return !m_attachedPhotos.isEmpty() || !m_send->pendingSavedMediaURLs().isEmpty();
}

void KRPostController::bindDestination(const QString& uid, bool show)
{
    m_destination->setBoundDestinationUID(uid);
    if (show)
        setupBlogName();
}

bool KRPostController::isMarkedEdited() const
{
    const QWidget* window = this->window();
    return window != this && window->isWindowModified();
}

void KRPostController::markEdited(bool edited)
{
    if (QWidget* window = this->window(); window != this)
        window->setWindowModified(edited);
}

// MARK: - Closing

void KRPostController::closeWindow()
{
    if (QWidget* window = this->window(); window != this)
        window->close();
}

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

void KRPostController::setupPhotoStrip()
{
    QListWidget* strip = m_ui->photosCollectionView;
    strip->setItemDelegate(new KRAttachmentStripDelegate(strip));
    strip->setWrapping(false);
    strip->setMovement(QListView::Static);
    strip->setSelectionMode(QAbstractItemView::SingleSelection);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(strip, &QListWidget::itemClicked, this, [this, strip](QListWidgetItem* item) {
        const int index = strip->row(item);
        strip->clearSelection();
        // A right or Control click opens the menu, not the sheet.
        if (QApplication::keyboardModifiers() & Qt::ControlModifier)
            return;
        Clock::current().schedule(100, this, [this, index] { clickedPhotoAtIndex(index); });
    });
    connect(strip, &QWidget::customContextMenuRequested, this, [this, strip](const QPoint& position) {
        QListWidgetItem* item = strip->itemAt(position);
        const int index = item ? strip->row(item) : -1;
        if (index < 0 || index >= m_attachedPhotos.size())
            return;
        const KRPhotoRef photo = m_attachedPhotos.at(index);
        auto* menu = new QMenu(QStringLiteral("Attached Photo"), strip);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(QStringLiteral("Edit Description"), this,
                        [this, photo] { editAttachedPhotoAccessibilityText(photo); });
        menu->addAction(QStringLiteral("Remove"), this, [this, photo] { removeAttachedPhoto(photo); });
        menu->popup(strip->viewport()->mapToGlobal(position));
    });
    // Stops a video's upload or the wait for its processing.
    m_stopSendingShortcut =
        new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    m_stopSendingShortcut->setEnabled(false);
    connect(m_stopSendingShortcut, &QShortcut::activated, m_send, &KRPostSend::cancel);
    connect(m_send, &KRPostSend::cancellableChanged, m_stopSendingShortcut, &QShortcut::setEnabled);
    reloadPhotos();
}

void KRPostController::reloadPhotos()
{
    QListWidget* strip = m_ui->photosCollectionView;
    strip->clear();
    for (const KRPhotoRef& photo : std::as_const(m_attachedPhotos)) {
        auto* item = new QListWidgetItem(strip);
        item->setSizeHint(QSize(KRAttachmentStripDelegate::kItemSide, KRAttachmentStripDelegate::kItemSide));
        item->setData(KRAttachmentStripDelegate::kImageRole,
                      photo->stripImage.isNull() ? photo->thumbnailImage : photo->stripImage);
        item->setData(KRAttachmentStripDelegate::kIsVideoRole, photo->isVideo);
        item->setToolTip(photo->altText);
        if (photo->thumbnailImage.isNull() && !photo->isVideo && !photo->publishedURL.isEmpty())
            m_attachments->fetchThumbnail(photo);
    }
}

void KRPostController::setupAttachments()
{
    m_attachments->setSendingCheck([this] { return m_send->isSending(); });
    m_attachments->setVideoDestinationCheck([this] { return m_destination->acceptsVideo(); });
    m_attachments->setProtectedURLs([this] { return m_send->pendingSavedMediaURLs(); });
    connect(m_attachments, &KRPostAttachments::attachmentsChanged, this, &KRPostController::attachmentsDidChange);
    connect(m_attachments, &KRPostAttachments::attachmentsAdded, this, &KRPostController::attachmentsWereAdded);
    connect(m_attachments, &KRPostAttachments::progressStarted, this, &KRPostController::startProgressAnimation);
    connect(m_attachments, &KRPostAttachments::progressStopped, this, &KRPostController::stopProgressAnimation);
    connect(m_attachments, &KRPostAttachments::pictureChanged, this, [this](const KRPhotoRef& photo) {
        const qsizetype index = m_attachedPhotos.indexOf(photo);
        if (QListWidgetItem* item = index >= 0 ? m_ui->photosCollectionView->item(int(index)) : nullptr)
            item->setData(KRAttachmentStripDelegate::kImageRole,
                          photo->stripImage.isNull() ? photo->thumbnailImage : photo->stripImage);
    });
}

void KRPostController::attachmentsDidChange()
{
    reloadPhotos();
    // The strip takes no room once its last attachment is gone.
    if (m_attachedPhotos.isEmpty())
        m_ui->photosCollectionView->setFixedHeight(0);
    updateEditedState();
}

void KRPostController::attachmentsWereAdded()
{
    m_ui->photosCollectionView->setFixedHeight(kPhotoStripHeight);
    checkMediaEndpoint();
    // The last photo the tray was loading is in: the tray has done its work.
    if (m_libraryTray && m_libraryTray->isOpen() && !m_libraryTray->hasQueuedPhotos())
        m_libraryTray->choosePhoto();
}

bool KRPostController::hasVideoURLs(const QStringList& paths)
{
    return std::any_of(paths.begin(), paths.end(), [](const QString& path) { return KRPhoto::isVideoPath(path); });
}

bool KRPostController::validatePhotoURLsForAttachment(const QStringList& paths)
{
    return m_attachments->validatePhotoURLsForAttachment(paths);
}

void KRPostController::attachPhotos(const QStringList& paths)
{
    m_attachments->attachPhotos(paths);
}

void KRPostController::attachFilesNotification(const QStringList& paths)
{
    m_attachments->attachFilesNotification(paths);
}

bool KRPostController::checkVideoFile(const QString& path)
{
    return m_attachments->checkVideoFile(path);
}

void KRPostController::removeAttachedPhoto(const KRPhotoRef& photo)
{
    m_attachments->removeAttachedPhoto(photo);
}

void KRPostController::removePhotoAtIndex(int index)
{
    m_attachments->removePhotoAtIndex(index);
}

void KRPostController::editAttachedPhotoAccessibilityText(const KRPhotoRef& photo)
{
    const qsizetype index = m_attachedPhotos.indexOf(photo);
    if (index >= 0)
        clickedPhotoAtIndex(int(index));
}

void KRPostController::clickedPhotoAtIndex(int index)
{
    if (m_send->isSending() || index < 0 || index >= m_attachedPhotos.size() || m_altController)
        return;
    const KRPhotoRef photo = m_attachedPhotos.at(index);
    // A saved draft's, or on its way out.
    if (m_attachments->isProtected(photo) || m_attachments->isRemoving(photo))
        return;
    beginAltTextSheet(photo, index);
}

void KRPostController::beginAltTextSheet(const KRPhotoRef& photo, int index)
{
    auto* sheet = new KRPhotoAltController(photo, index, currentDestinationUID(),
                                           KRPostSend::roadFor(false) == KRPostSend::Road::Hosted, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_altController = sheet;
    m_altPhoto = photo;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_altController == sheet) {
            m_altController = nullptr;
            m_altPhoto.reset();
        }
        // A new description shows in the strip's tip.
        reloadPhotos();
        updateEditedState();
    });
    // Escape or a closed window may end the sheet while the upload is deleted:
    // the attachments see the removal through, so no send ever names the deleted file.
    sheet->setRemoveAttachment([attachments = QPointer<KRPostAttachments>(m_attachments), photo](auto removed) {
        if (attachments)
            attachments->removeAttachedPhoto(photo, std::move(removed));
        else
            removed();
    });
    sheet->windowDidLoad();
    // Uploaded for its description: this editor's until a post or draft shows it.
    if (photo->isUploadingForAltText)
        m_attachments->noteUploadedForDescription(photo);
    sheet->open();
}

void KRPostController::checkMediaEndpoint()
{
    if (!KRPublishingRoad::hasMicropubBlog())
        return;
    KRPublishingRoad::checkMediaEndpoint(this, [](bool known) {
        // The next attachment tries again.
        if (!known)
            kr_showOneButtonAlert(QStringLiteral("Error Checking Server"), KRPublishingRoad::kMediaEndpointNotFound,
                                  QStringLiteral("OK"));
    });
}

void KRPostController::choosePhotoFiles()
{
    if (m_send->isSending() || m_hasClosed)
        return;
    OpenPanel::Request request;
    request.message = QStringLiteral("Choose a photo or video to attach");
    request.allowedTypes = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
                            QStringLiteral("heic"), QStringLiteral("webp"), QStringLiteral("tif"), QStringLiteral("tiff")};
    if (!m_isEditingExistingPost)
        request.allowedTypes << QStringLiteral("mov") << QStringLiteral("m4v") << QStringLiteral("mp4");
    QPointer<KRPostController> self(this);
    OpenPanel::current().run(request, [self](const QString& path) {
        if (self && !path.isEmpty())
            self->attachPhotos({path});
    });
}

void KRPostController::choosePhoto()
{
    if (m_send->isSending() || !canAttachPhotos())
        return;
    if (!m_libraryTray) {
        m_libraryTray = new KRPhotoLibraryTray(this);
        const int index = m_ui->containerLayout->indexOf(m_ui->photosCollectionView);
        m_ui->containerLayout->insertWidget(index + 1, m_libraryTray);
    }
    m_libraryTray->choosePhoto();
}

void KRPostController::updateLibraryAttachmentSpacing()
{
    if (m_libraryTray)
        m_libraryTray->updateLibraryAttachmentSpacing();
}

