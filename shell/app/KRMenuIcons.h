#pragma once

class QAction;
class QMenu;

// Menu icons are hidden unless the global "ShowMenuIcons" is on: items of the
// menus of the menu bar and of context menus show no image, except items marked
// with setShouldShowImage(). Items of submenus nested inside a menu-bar menu,
// items without a title and toolbar buttons keep their images.
class KRMenuIcons
{
public:
    KRMenuIcons() = delete;

    // Installs the hiding for every menu of the application, once.
    static void disableIcons();
    static bool isDisabled();

    static void setShouldShowImage(QAction* action, bool show);
    static bool shouldShowImage(const QAction* action);

    // Whether `action`, shown in `menu`, keeps its image while icons are hidden.
    static bool showsImage(const QAction* action, const QMenu* menu);
    // Applies the choice to every item of `menu` (done when a menu is shown).
    static void apply(QMenu* menu);
};
