#pragma once

#include <QByteArray>
#include <QKeySequence>
#include <QList>
#include <optional>
#include <QString>

class KRCommandRouter;
class QMenuBar;
class QWidget;

// The application's menus. Every item sends its action through the command
// router, which also decides whether it is enabled and how it is titled.
class KRAppMenus
{
public:
    // The windows with a menu bar: each has its own, whose shortcuts act in it alone.
    enum class Window { Main, Editor };

    struct Item
    {
        QString menu;
        QString title;
        QByteArray action; // empty for a separator
        QKeySequence shortcut;
        int tag = 0;
        // The bars whose item carries the shortcut (one key serves two items).
        std::optional<Window> shortcutOnlyIn;
        // The bars that hold the item at all (the editor's own commands).
        std::optional<Window> onlyIn;
    };

    KRAppMenus() = delete;

    static const QList<Item>& items();
    // A menu bar holding every menu, bound to `router`.
    static QMenuBar* makeMenuBar(KRCommandRouter& router, QWidget* parent = nullptr, Window window = Window::Main);
    // Gives a window (a main window, or one laid out by a layout) the application's
    // menus, bound to the application's router, with the shortcuts of `kind`; false
    // when there is no router or nowhere to put the bar. A window that already has
    // a menu bar keeps it.
    static bool installInWindow(QWidget* window, Window kind = Window::Main);
};
