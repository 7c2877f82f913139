/*
 * Opens the program's secondary windows, brings them forward and decides how long their
 * controllers are kept. Editors, photo and video windows stay in lists until a did-close call
 * names their window; tool windows are made once per kind and kept; importers are replaced per
 * kind, and exporters through replaceExporter(). m_postWindowOrder tracks the editors from front
 * to back, fed by the event filter. Callbacks that may run later guard the registry with a
 * QPointer, and removals that could destroy an object still at work are put off with
 * Dispatch::main.
 */
#include "shell/app/KRWindowRegistry.h"

#include <QEvent>
#include <QFileInfo>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>

#include "platform/Alerts.h"
#include "platform/Dispatch.h"
#include "platform/OpenPanel.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/app/KRAppMenus.h"
#include "shell/app/KRCommandRouter.h"
#include "shell/helpers/AlertExtensions.h"
#include "shell/records/KRUpload.h"
#include "shell/seams/KRToolWindowStandIn.h"
#include "shell/seams/KRUrlTarget.h"

Q_LOGGING_CATEGORY(lcWindows, "quillby.windows")

namespace {

// Either tool will do. When neither is executable the alert is shown from here, so a caller just
// stops on false.
bool dayOneToolExists()
{
    for (const char* path : {"/usr/local/bin/dayone", "/usr/local/bin/dayone2"}) {
        if (QFileInfo(QString::fromLatin1(path)).isExecutable())
            return true;
    }
    kr_showTwoButtonAlert(
        QStringLiteral("Day One Not Found"),
        QStringLiteral("Quillby could not locate the Day One command-line tool, which is "
                       "required for exporting to Day One. See the Day One help for details."),
        QStringLiteral("Show Help"), QStringLiteral("Cancel"));
    return false;
}

// Post ids arrive as numbers or texts; they are compared by their integer value.
bool samePostID(const QVariant& a, const QVariant& b)
{
    // A missing id matches nothing, not even another missing one; otherwise two drafts without ids
    // would count as the same post.
    const auto isMissing = [](const QVariant& v) {
        return !v.isValid() || v.isNull() || v.typeId() == QMetaType::Nullptr || v.toString().isEmpty();
    };
    if (isMissing(a) || isMissing(b))
        return false;
    bool okA = false;
    bool okB = false;
    const qlonglong idA = a.toLongLong(&okA);
    const qlonglong idB = b.toLongLong(&okB);
    // The number 42 and the text "42" are equal; when either is not an integer, such as "a1", the
    // texts are compared.
    return okA && okB ? idA == idB : a.toString() == b.toString();
}

} // namespace

KRWindowRegistry::KRWindowRegistry(Services services, KRUrlTarget& fallback, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_fallback(fallback)
{
    // Filled in once here, so that later calls need no test for an empty function. The editors get
    // no substitute, hence the null checks on them further down.
    if (!m_services.makeToolWindow)
        m_services.makeToolWindow = KRToolWindowStandIn::factory();
    if (!m_services.checkForDayOne)
        m_services.checkForDayOne = dayOneToolExists;
}

KRWindowRegistry::~KRWindowRegistry() = default;

bool KRWindowRegistry::hasBlogForPosting()
{
    return KRSettings::hasBrindleBlog() ||
           !KRSettings::stringForKey(SettingsKeys::ExternalMicropubMe).isEmpty() ||
           !KRSettings::stringForKey(SettingsKeys::ExternalBlogEndpoint).isEmpty();
}

bool KRWindowRegistry::checkBlogForPosting()
{
    if (hasBlogForPosting())
        return true;
    Alerts::showOneButton(
        QStringLiteral("No hosted or external blog configured."),
        QStringLiteral("Add a hosted blog on Quillby to post to, or sign in to a WordPress or "
                       "compatible weblog in the preferences window."),
        QStringLiteral("OK"));
    return false;
}

void KRWindowRegistry::bringForward(QWidget* window)
{
    if (!window)
        return;
    // show() and raise() leave a minimized window minimized, so it is restored first.
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    // Activation may arrive later or not at all; this note lets KRCommandRouter::frontWindow()
    // name the window meanwhile.
    KRCommandRouter::windowWasBroughtForward(window);
}

// MARK: - Editors

void KRWindowRegistry::showPostController(QObject* postController)
{
    if (!m_services.editors || !postController)
        return;
    auto window = m_services.editors->windowForController(postController);
    if (!window)
        return;
    QWidget* widget = window->window();
    if (widget) {
        // Commands chosen while the editor window is in front reach its editor
        // first, then the application; the editor's shortcuts act there alone.
        KRCommandRouter::setResponderForWindow(widget, window->commandResponder());
        KRAppMenus::installInWindow(widget, KRAppMenus::Window::Editor);
        // Lets eventFilter() see the window's activation and move it to the front of the order.
        widget->installEventFilter(this);
        QPointer<KRWindowRegistry> self(this);
        // Tells the window whether it is the front editor. Both captures are weak, since the test
        // is handed to the window and may outlive the registry; it then answers true.
        window->setFrontWindowTest([self, widget = QPointer<QWidget>(widget)] {
            return !self || self->frontPostWindow() == widget;
        });
    }
    // Stored before it is shown: frontPostWindow() finds responders through this list, and
    // activation can reach the event filter as soon as the window appears.
    m_postWindows.push_back(std::move(window));
    moveToFront(widget);
    bringForward(widget);
}

void KRWindowRegistry::moveToFront(QWidget* window)
{
    // Destroyed windows leave null pointers behind, cleared here. Removing the window before
    // prepending keeps it in the list once: moving A in [B, A] gives [A, B].
    m_postWindowOrder.removeAll(nullptr);
    m_postWindowOrder.removeAll(window);
    if (window)
        m_postWindowOrder.prepend(window);
}

QWidget* KRWindowRegistry::frontPostWindow() const
{
    // An editor that can take commands wins over a more recent window that has no responder; the
    // second pass accepts any window still alive.
    for (const QPointer<QWidget>& window : m_postWindowOrder) {
        if (window && commandResponderOf(window) != nullptr)
            return window;
    }
    for (const QPointer<QWidget>& window : m_postWindowOrder) {
        if (window)
            return window;
    }
    return nullptr;
}

QObject* KRWindowRegistry::commandResponderOf(const QWidget* window) const
{
    if (!window)
        return nullptr;
    for (const auto& open : m_postWindows) {
        if (open->window() == window)
            return open->commandResponder();
    }
    return nullptr;
}

void KRWindowRegistry::showEditPost(const QVariant& post)
{
    if (!checkBlogForPosting())
        return;
    if (!m_services.editors) {
        qCInfo(lcWindows) << "No editor to open";
        return;
    }
    // An invalid variant asks for a new post. For a valid one an editor already open on it is
    // reused, so the same post is not edited in two windows.
    if (post.isValid()) {
        if (KRPostEditorWindow* open = postWindowControllerForPost(post)) {
            moveToFront(open->window());
            bringForward(open->window());
            return;
        }
        showPostController(m_services.editors->makeEditorWithPost(post));
        return;
    }
    showPostController(m_services.editors->makeEditor());
}

bool KRWindowRegistry::showsPost(const KRPostEditorWindow& window, const KRPostIdentity& post,
                                 const QString& currentDestinationUID)
{
    const std::optional<KRPostIdentity> editing = window.editingPost();
    if (!editing)
        return false;
    // An equal address settles it whatever the draft state, channel or destination. The empty test
    // is needed because two posts without addresses would match.
    if (!post.url.isEmpty() && editing->url == post.url)
        return true;
    // Drafts are told apart by id within one channel and destination: draft 7 of "pages" is not
    // draft 7 of another channel.
    return post.isDraft && editing->isDraft && window.channel() == post.channel &&
           window.currentDestinationUID() == currentDestinationUID &&
           samePostID(post.postID, editing->postID);
}

KRPostEditorWindow* KRWindowRegistry::postWindowControllerForPost(const QVariant& post) const
{
    if (!m_services.editors)
        return nullptr;
    const std::optional<KRPostIdentity> identity = m_services.editors->identityOfPost(post);
    if (!identity)
        return nullptr;
    const QString destination = KRSettings::stringForKey(SettingsKeys::CurrentDestinationUID);
    for (const auto& window : m_postWindows) {
        if (showsPost(*window, *identity, destination.isNull() ? QString(QLatin1String("")) : destination))
            return window.get();
    }
    return nullptr;
}

void KRWindowRegistry::newPage()
{
    if (!checkBlogForPosting() || !m_services.editors)
        return;
    showPostController(m_services.editors->makeEditorWithChannel(QStringLiteral("pages")));
}

void KRWindowRegistry::showPostWithText(const QString& text)
{
    if (!m_services.editors) {
        m_fallback.showPostWithText(text);
        return;
    }
    showPostController(m_services.editors->makeEditorWithText(text));
}

void KRWindowRegistry::showPostWithPhoto(const QVariant& photo)
{
    if (m_services.editors)
        showPostController(m_services.editors->makeEditorWithPhoto(photo));
}

void KRWindowRegistry::showReplyWithPostID(const QString& postID, const QString& username)
{
    if (!m_services.editors) {
        m_fallback.showReplyWithPostID(postID, username);
        return;
    }
    showPostController(m_services.editors->makeEditorWithReply(postID, username));
}

void KRWindowRegistry::promptNewPostWithPhotoURL(const QString& url, const QString& posterURL,
                                                 const QString& altText, int width, int height)
{
    if (!m_services.editors)
        return;
    auto upload = std::make_shared<KRUpload>(url);
    upload->setPoster_url(posterURL);
    upload->setWidth(width);
    upload->setHeight(height);
    if (upload->isPhoto()) {
        showPostWithPhoto(m_services.editors->makePublishedPhoto(url, altText));
        return;
    }
    QPointer<KRWindowRegistry> self(this);
    // The tag is built after the dimensions have been asked for. The callback holds the shared
    // upload, which keeps it alive until then.
    upload->ensureDimensions(
        [self, upload] { Dispatch::main(self, [self, upload] { self->showPostWithText(upload->htmlTag()); }); });
}

void KRWindowRegistry::closePostWindows(std::function<void(bool allClosed)> done)
{
    // Starts with an empty list of windows already asked, shared by the steps. `done` gets true
    // when no window is left to ask, at once if none is open, and false at the first refusal.
    closeNextPostWindow(std::make_shared<QList<QPointer<QWidget>>>(), std::move(done));
}

void KRWindowRegistry::closeNextPostWindow(std::shared_ptr<QList<QPointer<QWidget>>> asked,
                                           std::function<void(bool)> done)
{
    for (const auto& open : m_postWindows) {
        QWidget* window = open->window();
        // Each window is asked once, even one that says it closed yet stays.
        if (!window || !window->isVisible() || asked->contains(window))
            continue;
        asked->append(window);
        QPointer<KRWindowRegistry> self(this);
        // Windows are asked one at a time: with A and B open, A is asked, its closing queues the
        // next step, B is asked there, and the step after that reports true.
        open->closeAsking([self, asked, done](bool closed) {
            // With the registry gone the chain ends and `done` is not called.
            if (!self)
                return;
            if (!closed) {
                done(false);
                return;
            }
            // Once the closed window has left the list.
            Dispatch::main(self, [self, asked, done] { self->closeNextPostWindow(asked, done); });
        });
        // The loop is left here and started afresh in the next step, since m_postWindows changes
        // as windows close.
        return;
    }
    done(true);
}

bool KRWindowRegistry::hasOpenWindow() const
{
    // Tool windows are kept while hidden, so being visible counts, not being in a list.
    const auto shown = [](QWidget* window) { return window && window->isVisible(); };
    for (const auto& open : m_postWindows)
        if (shown(open->window()))
            return true;
    for (const auto& open : m_photoWindows)
        if (shown(open->window()))
            return true;
    // keptToolWindow() adds the map entry before making the window, so an entry can be empty.
    for (const auto& tool : m_toolWindows)
        if (tool && shown(tool->window()))
            return true;
    for (const auto& importer : m_importers)
        if (importer && shown(importer->window()))
            return true;
    if (m_exportController && shown(m_exportController->window()))
        return true;
    for (const auto& exporter : m_finishingExporters)
        if (shown(exporter->window()))
            return true;
    return false;
}

void KRWindowRegistry::postWindowDidClose(QObject* window)
{
    // Erasing the entry releases the KRPostEditorWindow; the argument itself is just compared,
    // never called.
    std::erase_if(m_postWindows, [window](const auto& open) { return open->window() == window; });
    m_postWindowOrder.removeIf([window](const QPointer<QWidget>& open) { return !open || open == window; });
}

// MARK: - Photos and videos

void KRWindowRegistry::showPhotoWithURL(const QString& url, const QString& altText, bool allowCopy)
{
    // Each call opens a window of its own, even for an address already shown;
    // photoWindowDidClose() releases it.
    auto window =
        m_services.makeToolWindow(KRToolWindows::Photo, {{KRToolWindows::KeyURL, url},
                                                            {KRToolWindows::KeyAltText, altText},
                                                            {KRToolWindows::KeyAllowCopy, allowCopy}});
    if (!window)
        return;
    bringForward(window->window());
    m_photoWindows.push_back(std::move(window));
}

void KRWindowRegistry::showVideoWithURL(const QString& url)
{
    auto window = m_services.makeToolWindow(KRToolWindows::Video, {{KRToolWindows::KeyURL, url}});
    if (!window)
        return;
    bringForward(window->window());
    // Videos share the photo list, so photoWindowCount() and photoWindowDidClose() cover both.
    m_photoWindows.push_back(std::move(window));
}

void KRWindowRegistry::photoWindowDidClose(QObject* window)
{
    std::erase_if(m_photoWindows, [window](const auto& open) { return open->window() == window; });
}

int KRWindowRegistry::photoWindowCount() const
{
    return int(m_photoWindows.size());
}

// MARK: - Tool windows

KRToolWindow* KRWindowRegistry::toolWindow(const QString& kind) const
{
    // value() answers an empty pointer for an unknown kind without adding an entry, as operator[]
    // would.
    return m_toolWindows.value(kind).get();
}

KRToolWindow& KRWindowRegistry::keptToolWindow(const QString& kind, const QVariantMap& arguments)
{
    // The reference is to the map's own slot, so the assignment below stores the new window. The
    // arguments count only when the window is made, and the factory has to make one for a kept
    // kind.
    std::shared_ptr<KRToolWindow>& tool = m_toolWindows[kind];
    if (!tool)
        tool = m_services.makeToolWindow(kind, arguments);
    return *tool;
}

void KRWindowRegistry::showWindowOf(KRToolWindow& tool)
{
    bringForward(tool.window());
}

void KRWindowRegistry::showPreview()
{
    // Asked before keptToolWindow(), which would make the window and hide the difference. The
    // first call shows the preview, the second hides it and the third shows the same one again.
    const bool existed = toolWindow(KRToolWindows::Preview);
    KRToolWindow& preview = keptToolWindow(KRToolWindows::Preview);
    QWidget* window = preview.window();
    if (existed && window && window->isVisible())
        window->hide();
    else
        showWindowOf(preview);
}

bool KRWindowRegistry::isPreviewVisible() const
{
    KRToolWindow* preview = toolWindow(KRToolWindows::Preview);
    return preview && preview->window() && preview->window()->isVisible();
}

void KRWindowRegistry::showLogs()
{
    const bool existed = toolWindow(KRToolWindows::Logs);
    KRToolWindow& logs = keptToolWindow(KRToolWindows::Logs);
    showWindowOf(logs);
    // A window made just now is not refreshed; one from an earlier call may be out of date.
    if (existed)
        logs.refresh();
}

void KRWindowRegistry::showCollections()
{
    const bool existed = toolWindow(KRToolWindows::Collections);
    KRToolWindow& collections = keptToolWindow(KRToolWindows::Collections);
    showWindowOf(collections);
    if (existed)
        collections.refresh();
}

void KRWindowRegistry::showInfoWithURL(const QString& url, const QString& text, bool isAI)
{
    QString plain = text;
    plain.remove(QLatin1Char('"'));
    const QVariantMap arguments{
        {KRToolWindows::KeyURL, url}, {KRToolWindows::KeyText, plain}, {KRToolWindows::KeyAI, isAI}};
    KRToolWindow& info = keptToolWindow(KRToolWindows::Info, arguments);
    // Needed on each call, because keptToolWindow() ignores the arguments once the window exists.
    info.setup(arguments);
    showWindowOf(info);
}

void KRWindowRegistry::showAllTags()
{
    showWindowOf(keptToolWindow(KRToolWindows::AllTags));
}

bool KRWindowRegistry::isAllTagsVisible() const
{
    KRToolWindow* tags = toolWindow(KRToolWindows::AllTags);
    return tags && tags->window() && tags->window()->isVisible();
}

void KRWindowRegistry::showNewBookmark(const QString& url)
{
    // Made once: it keeps the address of the first request that gave one.
    KRToolWindow& bookmark = keptToolWindow(KRToolWindows::Bookmark, {{KRToolWindows::KeyURL, url}});
    if (!url.isEmpty())
        bookmark.setup({{KRToolWindows::KeyURL, url}});
    showWindowOf(bookmark);
}

void KRWindowRegistry::showAbout()
{
    showWindowOf(keptToolWindow(KRToolWindows::About));
}

void KRWindowRegistry::editTagsWithBookmarkID(const QString& bookmarkID, QWidget* mainWindow)
{
    if (!mainWindow)
        return;
    m_editTagsController =
        m_services.makeToolWindow(KRToolWindows::EditTags, {{KRToolWindows::KeyBookmarkID, bookmarkID}});
    QWidget* sheet = m_editTagsController ? m_editTagsController->window() : nullptr;
    if (!sheet)
        return;
    // setParent() hides the widget and replaces its window flags, so show() has to come last.
    // Window modality blocks the main window rather than the whole application.
    sheet->setParent(mainWindow, Qt::Sheet);
    sheet->setWindowModality(Qt::WindowModal);
    // The controller lives while its sheet is shown.
    QPointer<KRWindowRegistry> self(this);
    // Held weakly, so that the connection does not keep the controller alive. The comparison stops
    // the end of an old sheet from dropping the controller of a newer one.
    const std::weak_ptr<KRToolWindow> shown = m_editTagsController;
    sheet->installEventFilter(this);
    connect(sheet, &QObject::destroyed, this, [self, shown] {
        if (self && self->m_editTagsController == shown.lock())
            self->m_editTagsController.reset();
    });
    sheet->show();
}

bool KRWindowRegistry::eventFilter(QObject* watched, QEvent* event)
{
    // isWidgetType() makes the static_cast valid. Editors and the tags sheet share this filter;
    // the order check keeps the sheet out.
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        if (m_postWindowOrder.contains(window))
            moveToFront(window);
    }
    // The release is queued because dropping the controller during the hide event could destroy
    // the window while it is handling it. The queued step compares again, as another sheet may
    // have been opened meanwhile.
    if (event->type() == QEvent::Hide && m_editTagsController && watched == m_editTagsController->window()) {
        // The sheet has ended.
        Dispatch::main(QPointer<KRWindowRegistry>(this), [this, sheet = QPointer<QObject>(watched)] {
            if (m_editTagsController && sheet && m_editTagsController->window() == sheet)
                m_editTagsController.reset();
        });
    }
    return QObject::eventFilter(watched, event);
}

// MARK: - Importers and exporters

KRToolWindow* KRWindowRegistry::importer(const QString& kind) const
{
    return m_importers.value(kind).get();
}

void KRWindowRegistry::closeImporter(const QString& kind)
{
    // take() empties the slot first, while the local pointer keeps the importer alive through the
    // closing. When closeWithoutAsking() answers false, the window gets an ordinary close().
    const std::shared_ptr<KRToolWindow> open = m_importers.take(kind);
    if (open && !open->closeWithoutAsking() && open->window())
        open->window()->close();
}

void KRWindowRegistry::openImporter(const QString& kind, const QString& path)
{
    // One importer per kind: the earlier one is closed even when the path is empty and nothing
    // replaces it.
    closeImporter(kind);
    if (path.isEmpty())
        return;
    std::shared_ptr<KRToolWindow> importer =
        m_services.makeToolWindow(kind, {{KRToolWindows::KeyPath, path}});
    if (!importer)
        return;
    m_importers.insert(kind, importer);
    showWindowOf(*importer);
}

void KRWindowRegistry::importBlogArchive()
{
    // Closed before the panel opens, so cancelling leaves no importer of this kind.
    closeImporter(KRToolWindows::BlogImport);
    QPointer<KRWindowRegistry> self(this);
    OpenPanel::current().run({QString(), {QStringLiteral("bar"), QStringLiteral("zip")}, false},
                             [self](const QString& path) {
                                 // The panel may answer after the registry is gone; an empty path
                                 // opens nothing.
                                 if (self && !path.isEmpty())
                                     self->openImporter(KRToolWindows::BlogImport, path);
                             });
}

void KRWindowRegistry::openBlogArchiveAtPath(const QString& path)
{
    openImporter(KRToolWindows::BlogImport, path);
}

void KRWindowRegistry::importInstagram()
{
    closeImporter(KRToolWindows::InstagramImport);
    QPointer<KRWindowRegistry> self(this);
    OpenPanel::current().run(
        {QStringLiteral(
             "Unzip your Instagram \"JSON\" archive download, open the \"your_instagram_activity\" → "
             "\"media\" folder, and select the posts_1.json file."),
         {QStringLiteral("json")},
         false},
        [self](const QString& path) {
            if (self && !path.isEmpty())
                self->openImporter(KRToolWindows::InstagramImport, path);
        });
}

void KRWindowRegistry::importGlass()
{
    closeImporter(KRToolWindows::GlassImport);
    QPointer<KRWindowRegistry> self(this);
    // A folder is chosen here, so no file types are listed and the last value is true.
    OpenPanel::current().run(
        {QStringLiteral("Unzip your Glass archive download and select the un-zipped folder."), {}, true},
        [self](const QString& path) {
            if (self && !path.isEmpty())
                self->openImporter(KRToolWindows::GlassImport, path);
        });
}

void KRWindowRegistry::replaceExporter(std::unique_ptr<KRToolWindow> exporter)
{
    // An export at work is kept until it has finished rather than ended half-way.
    if (m_exportController && m_exportController->isRunning()) {
        // Taken before the move, which leaves m_exportController null. Once whenFinished() has
        // been called it serves just to find the entry.
        KRToolWindow* running = m_exportController.get();
        m_finishingExporters.push_back(std::move(m_exportController));
        QPointer<KRWindowRegistry> self(this);
        // The removal is queued, so the exporter is not destroyed inside its own callback.
        running->whenFinished([self, running] {
            Dispatch::main(self, [self, running] {
                std::erase_if(self->m_finishingExporters,
                              [running](const auto& exporter) { return exporter.get() == running; });
            });
        });
    }
    // An earlier exporter that was not running is destroyed by this assignment; an empty one from
    // the factory just clears the slot.
    m_exportController = std::move(exporter);
    if (m_exportController)
        showWindowOf(*m_exportController);
}

void KRWindowRegistry::exportWith(const QString& kind)
{
    replaceExporter(m_services.makeToolWindow(kind, {}));
}

void KRWindowRegistry::exportDayOne()
{
    // By default this is dayOneToolExists(), which shows its own alert.
    if (!m_services.checkForDayOne())
        return;
    const std::optional<KRAccount> account = KRSettings::defaultAccount();
    // Without a default account the journal stays empty and the text for the default journal is
    // used.
    const QString journal =
        account ? KRSettings::stringForKey(SettingsKeys::DayOneJournalName, *account) : QString();
    QString title;
    QString message;
    if (!journal.isEmpty()) {
        title = QStringLiteral("Day One %1 Journal").arg(journal);
        message = QStringLiteral(
            "Quillby will download your posts and add them to the specified journal in Day One. "
            "If the specified journal doesn't exist, create it first or rename the journal in "
            "Quillby's Preferences window.");
    } else {
        title = QStringLiteral("Day One %1 Journal").arg(QStringLiteral("Default"));
        message =
            QStringLiteral("Quillby will download your posts and add them to the default journal in Day One. "
                           "To test the import first, create a new Day One journal and move it to the top of "
                           "your list in Day One's preferences.");
    }
    // Copied before the question is shown, so the export uses the account the message was written
    // for even if the default changes meanwhile.
    const QString username = account ? account->username() : QString();
    QPointer<KRWindowRegistry> self(this);
    Alerts::showTwoButton(title, message, QStringLiteral("Continue"), QStringLiteral("Cancel"),
                          [self, username](int response) {
                              if (!self || response != Alerts::kFirstButton)
                                  return;
                              self->replaceExporter(self->m_services.makeToolWindow(
                                  KRToolWindows::DayOneExport, {{KRToolWindows::KeyAccount, username}}));
                          });
}
