/*
 * Menu commands end up here when nothing earlier in the command chain takes them, and each is
 * passed on rather than done in place. Document, import, export and tool windows go to the
 * registry; the main window, Preferences, signing out and quitting go to the delegate. Commands
 * that act inside the main window have the delegate show it first and then ask for its controller,
 * which may be null. The delegate creates this object as its child and owns the registry too, so
 * both references last as long as commands are answered.
 */
#include "shell/app/KRAppCommands.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/app/KRAppDelegate.h"
#include "shell/app/KRAppMenuValidation.h"
#include "shell/app/KRWindowRegistry.h"
#include "shell/seams/KRToolWindow.h"

KRAppCommands::KRAppCommands(KRAppDelegate& delegate, KRWindowRegistry& registry, QObject* parent)
    : QObject(parent), m_delegate(delegate), m_registry(registry)
{
}

void KRAppCommands::validateMenuItem(KRMenuItemState& item) const
{
    KRAppMenuValidation::validate(item, KRAppMenuValidation::currentInputs(m_registry.isPreviewVisible()));
}

void KRAppCommands::newDocument(QObject*)
{
    m_registry.showEditPost();
}

void KRAppCommands::newPage(QObject*)
{
    m_registry.newPage();
}

void KRAppCommands::newCategory(QObject* sender)
{
    m_delegate.showMainWindow();
    if (KRMainWindow* main = m_delegate.timelineController())
        main->newCategory(sender);
}

void KRAppCommands::newBookmark(QObject*)
{
    m_registry.showNewBookmark();
}

void KRAppCommands::newNote(QObject*)
{
    m_delegate.showMainWindow();
    if (KRMainWindow* main = m_delegate.timelineController())
        main->showNotesAndStartNewNote();
}

void KRAppCommands::dictateNote(QObject*)
{
    // Tested before anything else, so with the setting off the main window does not come up
    // either.
    if (!KRSettings::boolForKey(SettingsKeys::IsUsingAI))
        return;
    m_delegate.showMainWindow();
    if (KRMainWindow* main = m_delegate.timelineController())
        main->showNotesAndRecordAudioNote();
}

void KRAppCommands::importBlogArchive(QObject*)
{
    m_registry.importBlogArchive();
}

void KRAppCommands::importInstagram(QObject*)
{
    m_registry.importInstagram();
}

void KRAppCommands::importGlass(QObject*)
{
    m_registry.importGlass();
}

void KRAppCommands::exportWordPress(QObject*)
{
    m_registry.exportWith(KRToolWindows::WordPressExport);
}

void KRAppCommands::exportBlogArchive(QObject*)
{
    m_registry.exportWith(KRToolWindows::BarExport);
}

void KRAppCommands::exportMarkdown(QObject*)
{
    m_registry.exportWith(KRToolWindows::MarkdownExport);
}

void KRAppCommands::exportDayOne(QObject*)
{
    m_registry.exportDayOne();
}

void KRAppCommands::signOut(QObject*)
{
    m_delegate.signOut();
}

void KRAppCommands::performClose(QObject* sender)
{
    // A menu item's menu belongs to a bar, and the bar to its window; a shortcut
    // acts only in the window of its bar.
    QWidget* window = nullptr;
    // A null sender or one that is not a QAction fails the cast and falls through to the active
    // window. A submenu whose parent is another menu is passed over as well, since its parent
    // widget is no menu bar.
    if (auto* item = qobject_cast<QAction*>(sender)) {
        for (QObject* owner : item->associatedObjects()) {
            if (auto* menu = qobject_cast<QMenu*>(owner); menu && qobject_cast<QMenuBar*>(menu->parentWidget())) {
                window = menu->parentWidget()->window();
                break;
            }
        }
    }
    if (!window)
        window = QApplication::activeWindow();
    // QWidget::close sends a close event, which the window may refuse, so it can still be open
    // afterwards.
    if (window)
        window->close();
}

void KRAppCommands::terminate(QObject*)
{
    m_delegate.terminate();
}

void KRAppCommands::showPreview(QObject*)
{
    m_registry.showPreview();
}

void KRAppCommands::showAllTags(QObject*)
{
    // Tags already on screen are just shown again, and the main window keeps its section.
    // Otherwise the main window turns to favorites before the tags open. The ShowTags notification
    // comes through here too, with a null sender.
    if (m_registry.isAllTagsVisible()) {
        m_registry.showAllTags();
        return;
    }
    KRMainWindow* main = m_delegate.timelineController();
    if (main && !main->isSelectedFavorites())
        main->showFavorites();
    m_registry.showAllTags();
}

void KRAppCommands::showLogs(QObject*)
{
    m_registry.showLogs();
}

void KRAppCommands::showInfo(QObject*)
{
    m_registry.showInfoWithURL(QString(), QString(), false);
}

void KRAppCommands::showCollections(QObject*)
{
    m_registry.showCollections();
}

void KRAppCommands::showMainWindow(QObject*)
{
    m_delegate.showMainWindow();
}

void KRAppCommands::showPreferences(QObject*)
{
    m_delegate.showPreferences();
}

void KRAppCommands::showAbout(QObject*)
{
    m_registry.showAbout();
}

void KRAppCommands::copyLinkOrHTML(QObject*) {}

void KRAppCommands::delete_(QObject*) {}

void KRAppCommands::undo(QObject*) {}

void KRAppCommands::redo(QObject*) {}

void KRAppCommands::cut(QObject*) {}

void KRAppCommands::copy(QObject*) {}

void KRAppCommands::paste(QObject*) {}

void KRAppCommands::selectAll(QObject*) {}
