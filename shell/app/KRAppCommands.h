#pragma once

#include <QObject>

#include "shell/seams/KRMenuItemState.h"

class KRAppDelegate;
class KRWindowRegistry;

// The application's end of the command chain: the menu commands that no window
// answers, each taking the sender (and ignoring it), and their validation.
class KRAppCommands : public QObject, public KRMenuValidator
{
    Q_OBJECT

public:
    KRAppCommands(KRAppDelegate& delegate, KRWindowRegistry& registry, QObject* parent = nullptr);

    void validateMenuItem(KRMenuItemState& item) const override;

    Q_INVOKABLE void newDocument(QObject* sender);
    Q_INVOKABLE void newPage(QObject* sender);
    Q_INVOKABLE void newCategory(QObject* sender);
    Q_INVOKABLE void newBookmark(QObject* sender);
    Q_INVOKABLE void newNote(QObject* sender);
    Q_INVOKABLE void dictateNote(QObject* sender);
    Q_INVOKABLE void importBlogArchive(QObject* sender);
    Q_INVOKABLE void importInstagram(QObject* sender);
    Q_INVOKABLE void importGlass(QObject* sender);
    Q_INVOKABLE void exportWordPress(QObject* sender);
    Q_INVOKABLE void exportBlogArchive(QObject* sender);
    Q_INVOKABLE void exportMarkdown(QObject* sender);
    Q_INVOKABLE void exportDayOne(QObject* sender);
    Q_INVOKABLE void signOut(QObject* sender);
    // Closes the window whose menu bar holds the sender, as its close button
    // would; without one, the active window.
    Q_INVOKABLE void performClose(QObject* sender);
    Q_INVOKABLE void terminate(QObject* sender);
    Q_INVOKABLE void showPreview(QObject* sender);
    Q_INVOKABLE void showAllTags(QObject* sender);
    Q_INVOKABLE void showLogs(QObject* sender);
    Q_INVOKABLE void showInfo(QObject* sender);
    Q_INVOKABLE void showCollections(QObject* sender);
    Q_INVOKABLE void showMainWindow(QObject* sender);
    Q_INVOKABLE void showPreferences(QObject* sender);
    Q_INVOKABLE void showAbout(QObject* sender);
    // Answered here only to be disabled: no window offers a link to copy.
    Q_INVOKABLE void copyLinkOrHTML(QObject* sender);
    // The same for Delete: only a pane with a selection deletes.
    Q_INVOKABLE void delete_(QObject* sender);
    // And for the other text editing commands: only focused text answers them.
    Q_INVOKABLE void undo(QObject* sender);
    Q_INVOKABLE void redo(QObject* sender);
    Q_INVOKABLE void cut(QObject* sender);
    Q_INVOKABLE void copy(QObject* sender);
    Q_INVOKABLE void paste(QObject* sender);
    Q_INVOKABLE void selectAll(QObject* sender);

private:
    KRAppDelegate& m_delegate;
    KRWindowRegistry& m_registry;
};
