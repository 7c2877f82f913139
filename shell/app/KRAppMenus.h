#pragma once

#include <QByteArray>
#include <QKeySequence>
#include <QList>
#include <QString>

class KRCommandRouter;
class QMenuBar;
class QWidget;

// The application's menus. Every item sends its action through the command
// router, which also decides whether it is enabled and how it is titled.
class KRAppMenus
{
public:
    struct Item
    {
        QString menu;
        QString title;
        QByteArray action; // empty for a separator
        QKeySequence shortcut;
        int tag = 0;
    };

    KRAppMenus() = delete;

    static const QList<Item>& items();
    // A menu bar holding every menu, bound to `router`.
    static QMenuBar* makeMenuBar(KRCommandRouter& router, QWidget* parent = nullptr);
    // Gives a window laid out by a layout the application's menus, bound to the
    // application's router; false when there is no router or no layout. A window
    // that already has a menu bar keeps it.
    static bool installInWindow(QWidget* window);
};
