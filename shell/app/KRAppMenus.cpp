/*
 * Keeps the menus as one flat table and builds a menu bar from it for either kind of window.
 * makeMenuBar walks the table in order, opens a menu where the menu's name changes, and binds the
 * rows with an action to a router, which then performs them and keeps their state. installInWindow
 * gives a window its own bar and its own router, whose chain continues into the shared router's,
 * so the shared router must exist first.
 */
#include "shell/app/KRAppMenus.h"

#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "shell/app/KRCommandRouter.h"
#include "shell/seams/KRCommands.h"

namespace {

// The tag of the Find items that show the search.
constexpr int kShowFindInterface = 1;

} // namespace

// The order of the rows is the order on screen, and the rows of one menu must stay together: a
// "File" row placed after the "Edit" rows would open a second File menu. Ctrl+Shift+C stands in
// two rows, limited to the main window for Copy Link and to the editor for Show Categories,
// because Qt treats a key held by two enabled items of one window as ambiguous and triggers
// neither.
const QList<KRAppMenus::Item>& KRAppMenus::items()
{
    static const QList<Item> items{
        {"File", "New Post", KRCommands::newDocument, QKeySequence::New},
        {"File", "New Page", KRCommands::newPage, QKeySequence(QStringLiteral("Ctrl+Shift+N"))},
        {"File", "New Note", KRCommands::newNote, {}},
        {"File", "Dictate Note...", KRCommands::dictateNote, {}},
        {"File", "New Category", KRCommands::newCategory, {}},
        {"File", "New Bookmark", KRCommands::newBookmark, QKeySequence(QStringLiteral("Ctrl+Shift+B"))},
        {"File", {}, {}, {}},
        {"File", "Import Blog Archive...", KRCommands::importBlogArchive, {}},
        {"File", "Import from Instagram...", KRCommands::importInstagram, {}},
        {"File", "Import from Glass...", KRCommands::importGlass, {}},
        {"File", {}, {}, {}},
        {"File", "Export to Markdown...", KRCommands::exportMarkdown, {}},
        {"File", "Export to WordPress...", KRCommands::exportWordPress, {}},
        {"File", "Export Blog Archive...", KRCommands::exportBlogArchive, {}},
        {"File", "Export to Day One...", KRCommands::exportDayOne, {}},
        {"File", {}, {}, {}},
        {"File", "Sign Out", KRCommands::signOut, {}},
        {"File", {}, {}, {}},
        {"File", "Close Window", KRCommands::performClose, QKeySequence(QStringLiteral("Ctrl+W"))},
        {"File", "Quit Quillby", KRCommands::terminate, QKeySequence(QStringLiteral("Ctrl+Q"))},
        {"Edit", "Undo", KRCommands::undo, QKeySequence::Undo},
        {"Edit", "Redo", KRCommands::redo, QKeySequence(QStringLiteral("Ctrl+Shift+Z"))},
        {"Edit", {}, {}, {}},
        {"Edit", "Cut", KRCommands::cut, QKeySequence::Cut},
        {"Edit", "Copy", KRCommands::copy, QKeySequence::Copy},
        {"Edit", "Paste", KRCommands::paste, QKeySequence::Paste},
        {"Edit", "Delete", KRCommands::deleteSelection, {}, 0, Window::Main},
        {"Edit", "Select All", KRCommands::selectAll, QKeySequence::SelectAll},
        {"Edit", {}, {}, {}},
        {"Edit", "Copy Link", KRCommands::copyLinkOrHTML, QKeySequence(QStringLiteral("Ctrl+Shift+C")), 0, Window::Main},
        {"Edit", "Find...", KRCommands::performFindPanelAction, QKeySequence::Find, kShowFindInterface},
        {"Edit", {}, {}, {}},
        {"Edit", "Preferences...", KRCommands::showPreferences, QKeySequence(QStringLiteral("Ctrl+,"))},
        {"View", "Timeline", KRCommands::showTimeline, QKeySequence(QStringLiteral("Ctrl+1"))},
        {"View", "Mentions", KRCommands::showMentions, QKeySequence(QStringLiteral("Ctrl+2"))},
        {"View", "Bookmarks", KRCommands::showFavorites, QKeySequence(QStringLiteral("Ctrl+3"))},
        {"View", "Discover", KRCommands::showDiscover, QKeySequence(QStringLiteral("Ctrl+4"))},
        {"View", "Posts", KRCommands::showPosts, QKeySequence(QStringLiteral("Ctrl+5"))},
        {"View", "Pages", KRCommands::showPages, QKeySequence(QStringLiteral("Ctrl+6"))},
        {"View", "Uploads", KRCommands::showUploads, QKeySequence(QStringLiteral("Ctrl+7"))},
        {"View", "Categories", KRCommands::showCategories, QKeySequence(QStringLiteral("Ctrl+8"))},
        {"View", "Replies", KRCommands::showReplies, {}},
        {"View", "Bookshelves", KRCommands::showBookshelves, {}},
        {"View", "Movies", KRCommands::showMovies, {}},
        {"View", "Notes", KRCommands::showNotes, {}},
        {"View", {}, {}, {}},
        {"View", "Refresh", KRCommands::refreshTimeline, QKeySequence::Refresh},
        {"View", "Bookmark Summaries", KRCommands::toggleBookmarkSummaries, {}},
        {"View", "Preview", KRCommands::showPreview, {}},
        {"View", {}, {}, {}},
        {"View", "Show Title", KRCommands::toggleTitleField, {}},
        {"View", "Show Categories", KRCommands::toggleCategories, QKeySequence(QStringLiteral("Ctrl+Shift+C")), 0,
         Window::Editor},
        {"View", "Show Cross-posting", KRCommands::toggleCrossposting, {}},
        {"View", "Show Summary", KRCommands::toggleSummary, {}},
        {"Format", "Bold", KRCommands::applyFormatBold, QKeySequence::Bold, 0, {}, Window::Editor},
        {"Format", "Italic", KRCommands::applyFormatItalic, QKeySequence::Italic, 0, {}, Window::Editor},
        {"Format", "Link", KRCommands::applyFormatLink, QKeySequence(QStringLiteral("Ctrl+K")), 0, {}, Window::Editor},
        {"Post", "Send", KRCommands::sendPost, QKeySequence(QStringLiteral("Ctrl+Return"))},
        {"Post", "Save Draft", KRCommands::save, QKeySequence::Save},
        {"Post", "Schedule...", KRCommands::schedulePost, {}},
        {"Post", {}, {}, {}},
        {"Post", "Reply", KRCommands::reply, QKeySequence(QStringLiteral("Ctrl+Shift+R"))},
        {"Post", "Go to Profile", KRCommands::goToProfile, {}},
        {"Post", "Go to User...", KRCommands::goToUser, QKeySequence(QStringLiteral("Ctrl+U"))},
        {"Post", "All Tags", KRCommands::showAllTags, QKeySequence(QStringLiteral("Ctrl+Shift+T"))},
        {"Window", "Main Window", KRCommands::showMainWindow, QKeySequence(QStringLiteral("Ctrl+0"))},
        {"Window", "Publishing Logs", KRCommands::showLogs, {}},
        {"Window", "Upload Info", KRCommands::showInfo, {}},
        {"Window", "Collections", KRCommands::showCollections, {}},
        {"Help", "About Quillby", KRCommands::showAbout, {}},
    };
    return items;
}

QMenuBar* KRAppMenus::makeMenuBar(KRCommandRouter& router, QWidget* parent, Window window)
{
    auto* bar = new QMenuBar(parent);
    QMenu* menu = nullptr;
    for (const Item& item : items()) {
        // Skipped before a menu is opened, so a menu whose rows all belong to the other kind
        // leaves no empty title behind: the main window's bar has no Format menu.
        if (item.onlyIn && *item.onlyIn != window)
            continue;
        if (!menu || menu->title() != item.menu) {
            menu = bar->addMenu(item.menu);
            menu->setObjectName(item.menu);
            // Validated again just before it shows, as focus or settings may have changed since
            // the last pass. The router is the connection's context, so the connection ends with
            // it.
            QObject::connect(menu, &QMenu::aboutToShow, &router,
                             [&router, menu] { router.validateMenu(menu); });
        }
        if (item.action.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.title);
        // The item is listed either way and only loses its key: Copy Link appears in the editor's
        // bar without Ctrl+Shift+C.
        if (!item.shortcutOnlyIn || *item.shortcutOnlyIn == window)
            action->setShortcut(item.shortcut);
        // bind validates the item at once, so the router's chain is called while the bar is still
        // being built and must already be able to answer.
        router.bind(action, item.action, item.tag);
    }
    return bar;
}

// Creates nothing until the checks have passed, so a false result leaves the window as it was.
bool KRAppMenus::installInWindow(QWidget* window, Window kind)
{
    KRCommandRouter* shared = KRCommandRouter::shared();
    if (!window || !shared)
        return false;
    auto* main = qobject_cast<QMainWindow*>(window);
    QLayout* layout = main ? nullptr : window->layout();
    if (!main && !layout)
        return false;
    // Asks menuWidget() because QMainWindow::menuBar() would create an empty bar when there is
    // none, and the window would then seem to have its menus already.
    if (main ? main->menuWidget() != nullptr : layout->menuBar() != nullptr)
        return true;
    // The window's own bar: what is chosen in it reaches the window's responder
    // first, whichever window is active, then the application's chain.
    auto* router = new KRCommandRouter(
        [window = QPointer<QWidget>(window)] {
            // Built anew at each call, since the responder and the application's chain change over
            // time. Once the window is destroyed its pointer reads as null and adds no responder.
            QList<QObject*> chain;
            if (QObject* responder = KRCommandRouter::responderForWindow(window))
                chain << responder;
            // Looked up at each call instead of captured, because the window may outlive the
            // application's router; the chain is then just the responder.
            if (KRCommandRouter* shared = KRCommandRouter::shared()) {
                for (QObject* object : shared->chain()) {
                    // The application's chain can hold the same responder while this window is in
                    // front. A second entry would let passOn hand a command back to the object
                    // that had just passed it on.
                    if (!chain.contains(object))
                        chain << object;
                }
            }
            return chain;
        },
        window);
    // The router is a child of the window, so it lives as long as the window does, and its widget
    // parent is what makes shared() pass over it.
    QMenuBar* bar = makeMenuBar(*router, window, kind);
    if (main)
        main->setMenuBar(bar);
    else
        layout->setMenuBar(bar);
    return true;
}
