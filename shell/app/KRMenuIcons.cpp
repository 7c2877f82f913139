/*
 * Hides menu icons through one event filter on the application: when a menu is shown, apply() sets
 * each item's icon visibility by what showsImage() answers. That answer depends on the item's mark
 * and title and on whether the menu hangs on a menu bar directly or through other menus. g_filter
 * doubles as the switch that isDisabled() reads.
 */
#include "shell/app/KRMenuIcons.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>

#include "shell/helpers/WatchedObjects.h"

namespace {

const char* const kShouldShowImage = "qb_shouldShowImage";

bool isInMenuBar(const QMenu* menu)
{
    const auto objects = menu->menuAction()->associatedObjects();
    return std::any_of(objects.begin(), objects.end(), [](QObject* o) { return qobject_cast<QMenuBar*>(o); });
}

const QMenu* supermenu(const QMenu* menu)
{
    // Skipping the menu itself matters: showsImage() climbs through these answers and would never
    // stop at a menu that is its own parent.
    for (QObject* o : menu->menuAction()->associatedObjects()) {
        if (auto* parent = qobject_cast<QMenu*>(o); parent && parent != menu)
            return parent;
    }
    return nullptr;
}

class MenuShowFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* menu = qobject_cast<QMenu*>(WatchedObjects::widget(watched)))
                KRMenuIcons::apply(menu);
        }
        // False lets the show event go on to the menu.
        return false;
    }
};

MenuShowFilter* g_filter = nullptr;

} // namespace

void KRMenuIcons::disableIcons()
{
    if (g_filter || !qApp)
        return;
    g_filter = new MenuShowFilter(qApp);
    qApp->installEventFilter(g_filter);
}

bool KRMenuIcons::isDisabled()
{
    return g_filter != nullptr;
}

void KRMenuIcons::setShouldShowImage(QAction* action, bool show)
{
    action->setProperty(kShouldShowImage, show);
}

bool KRMenuIcons::shouldShowImage(const QAction* action)
{
    return action->property(kShouldShowImage).toBool();
}

bool KRMenuIcons::showsImage(const QAction* action, const QMenu* menu)
{
    if (shouldShowImage(action) || !menu || action->text().isEmpty())
        return true;
    if (isInMenuBar(menu))
        return false; // an item of a menu of the menu bar, such as File
    const QMenu* top = menu;
    // For a submenu Export inside File, the climb ends at File, which sits in the bar, so Export's
    // items keep their images.
    while (const QMenu* parent = supermenu(top))
        top = parent;
    // A context menu or one of its submenus; else a submenu nested in the menu bar.
    return isInMenuBar(top);
}

void KRMenuIcons::apply(QMenu* menu)
{
    for (QAction* action : menu->actions())
        action->setIconVisibleInMenu(showsImage(action, menu));
}
