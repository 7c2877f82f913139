#include "shell/app/KRAppMenus.h"

#include <QMenu>
#include <QMenuBar>

#include "shell/app/KRCommandRouter.h"

namespace {

// The tag of the Find items that show the search.
constexpr int kShowFindInterface = 1;

} // namespace

const QList<KRAppMenus::Item>& KRAppMenus::items()
{
    static const QList<Item> items{
        {"File", "New Post", "newDocument:", QKeySequence::New},
        {"File", "New Page", "newPage:", QKeySequence(QStringLiteral("Ctrl+Shift+N"))},
        {"File", "New Note", "newNote:", {}},
        {"File", "Dictate Note...", "dictateNote:", {}},
        {"File", "New Category", "newCategory:", {}},
        {"File", "New Bookmark...", "newBookmark:", QKeySequence(QStringLiteral("Ctrl+Shift+D"))},
        {"File", {}, {}, {}},
        {"File", "Import Blog Archive...", "importBlogArchive:", {}},
        {"File", "Import from Instagram...", "importInstagram:", {}},
        {"File", "Import from Glass...", "importGlass:", {}},
        {"File", {}, {}, {}},
        {"File", "Export to Markdown...", "exportMarkdown:", {}},
        {"File", "Export to WordPress...", "exportWordPress:", {}},
        {"File", "Export Blog Archive...", "exportBlogArchive:", {}},
        {"File", "Export to Day One...", "exportDayOne:", {}},
        {"File", {}, {}, {}},
        {"File", "Sign Out", "signOut:", {}},
        {"Edit", "Copy Link", "copyLinkOrHTML:", QKeySequence(QStringLiteral("Ctrl+Shift+C"))},
        {"Edit", "Find...", "performFindPanelAction:", QKeySequence::Find, kShowFindInterface},
        {"Edit", {}, {}, {}},
        {"Edit", "Preferences...", "showPreferences:", QKeySequence(QStringLiteral("Ctrl+,"))},
        {"View", "Timeline", "showTimeline:", QKeySequence(QStringLiteral("Ctrl+1"))},
        {"View", "Mentions", "showMentions:", QKeySequence(QStringLiteral("Ctrl+2"))},
        {"View", "Bookmarks", "showFavorites:", QKeySequence(QStringLiteral("Ctrl+3"))},
        {"View", "Discover", "showDiscover:", QKeySequence(QStringLiteral("Ctrl+4"))},
        {"View", "Posts", "showPosts:", QKeySequence(QStringLiteral("Ctrl+5"))},
        {"View", "Pages", "showPages:", QKeySequence(QStringLiteral("Ctrl+6"))},
        {"View", "Uploads", "showUploads:", QKeySequence(QStringLiteral("Ctrl+7"))},
        {"View", "Categories", "showCategories:", QKeySequence(QStringLiteral("Ctrl+8"))},
        {"View", "Replies", "showReplies:", {}},
        {"View", "Bookshelves", "showBookshelves:", {}},
        {"View", "Movies", "showMovies:", {}},
        {"View", "Notes", "showNotes:", {}},
        {"View", {}, {}, {}},
        {"View", "Refresh", "refreshTimeline:", QKeySequence::Refresh},
        {"View", "Bookmark Summaries", "toggleBookmarkSummaries:", {}},
        {"View", "Preview", "showPreview:", {}},
        {"Post", "Reply", "reply:", QKeySequence(QStringLiteral("Ctrl+Shift+R"))},
        {"Post", "Go to Profile", "goToProfile:", {}},
        {"Post", "Go to User...", "goToUser:", QKeySequence(QStringLiteral("Ctrl+U"))},
        {"Post", "Tags", "showAllTags:", {}},
        {"Window", "Main Window", "showMainWindow:", QKeySequence(QStringLiteral("Ctrl+0"))},
        {"Window", "Publishing Logs", "showLogs:", {}},
        {"Window", "Upload Info", "showInfo:", {}},
        {"Window", "Collections", "showCollections:", {}},
        {"Help", "About Quillby", "showAbout:", {}},
    };
    return items;
}

QMenuBar* KRAppMenus::makeMenuBar(KRCommandRouter& router, QWidget* parent)
{
    auto* bar = new QMenuBar(parent);
    QMenu* menu = nullptr;
    for (const Item& item : items()) {
        if (!menu || menu->title() != item.menu) {
            menu = bar->addMenu(item.menu);
            menu->setObjectName(item.menu);
            QObject::connect(menu, &QMenu::aboutToShow, &router,
                             [&router, menu] { router.validateMenu(menu); });
        }
        if (item.action.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.title);
        action->setShortcut(item.shortcut);
        router.bind(action, item.action, item.tag);
    }
    return bar;
}
