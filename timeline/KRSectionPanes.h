#pragma once

#include <functional>

#include <QByteArray>
#include <QHash>
#include <QList>

#include "shell/seams/KRToolWindow.h"

class QMetaObject;
class QWidget;

// The panes the main window shows in its sections, one factory per section
// kind. The program's entry provides the panes of the folders above this one
// (posts, uploads and categories; notes; bookmarks, bookshelves and movies), so
// the window shows them without knowing their classes; a kind nobody provides
// shows a placeholder. Timeline and Mentions are the window's own pages.
class KRSectionPanes
{
public:
    using Factory = std::function<QWidget*()>;

    // Makes the panes of `kind` with `make`, whose panes are of `paneClass`. A
    // class that misses a command the window sends panes of that kind, or whose
    // commands are not all declared ones, is refused (with a warning): false.
    bool provide(int kind, const QMetaObject& paneClass, Factory make);
    template <typename Pane> bool provide(int kind, std::function<Pane*()> make)
    {
        return provide(kind, Pane::staticMetaObject,
                       [make = std::move(make)]() -> QWidget* { return make(); });
    }
    template <typename Pane> bool provide(int kind)
    {
        return provide<Pane>(kind, [] { return new Pane; });
    }

    bool provides(int kind) const { return m_factories.contains(kind); }
    // A new pane for the section: the provided one, else a placeholder.
    QWidget* make(int kind) const;

    // What keeps a pane class from being provided for `kind`: the section's
    // commands it does not answer, then its invokables that are no declared command.
    static QList<QByteArray> faultsOf(int kind, const QMetaObject& paneClass);

    // The books windows of the shelves the Bookshelves pane opens (KRBookshelfWindows).
    void provideBooksWindows(KRToolWindow::Factory make) { m_booksWindows = std::move(make); }
    KRToolWindow::Factory booksWindows() const { return m_booksWindows; }

private:
    QHash<int, Factory> m_factories;
    KRToolWindow::Factory m_booksWindows;
};
