/*
 * Filters the whole application's events down to key presses and wheel turns inside a page of one
 * window. Keys climb from the page to the nearest controller or to the window's function; wheel
 * events go through the swipe detector, which may post PopNavigation. Events that find a taker are
 * consumed, the others pass on untouched.
 */
#include "timeline/QBTimelineKeyRouter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "shell/helpers/WatchedObjects.h"
#include "timeline/KRServiceWebView.h"
#include "timeline/QBSimpleTimelineController.h"
#include "timeline/TimelineNotifications.h"

QBTimelineKeyRouter::QBTimelineKeyRouter(QWidget* window, std::function<void(int key)> windowKeys,
                                         std::function<bool()> canGoBack, QObject* parent)
    : QObject(parent), m_window(window), m_windowKeys(std::move(windowKeys)), m_canGoBack(std::move(canGoBack))
{
    // Pages take the keys in an inner view of the web engine's, made as they load:
    // only the application sees every key before it.
    qApp->installEventFilter(this);
}

QBTimelineKeyRouter::~QBTimelineKeyRouter()
{
    qApp->removeEventFilter(this);
}

KRServiceWebView* QBTimelineKeyRouter::enclosingPage(QWidget* widget)
{
    // Stops at the first window, so a dialog opened above a page does not count as part of it.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* page = qobject_cast<KRServiceWebView*>(w))
            return page;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

bool QBTimelineKeyRouter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Tested first because every event of the application comes through here. m_window turns null
    // once the window is destroyed.
    if ((type != QEvent::KeyPress && type != QEvent::Wheel) || !m_window)
        return false;
    QWidget* widget = WatchedObjects::widget(watched);
    if (!widget || widget->window() != m_window)
        return false;
    KRServiceWebView* page = enclosingPage(widget);
    if (!page)
        return false;

    if (type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shortcuts with these keys stay shortcuts.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        return routeKey(page, key->key());
    }

    const auto* wheel = static_cast<QWheelEvent*>(event);
    // Pixel deltas are preferred; devices that report none give the angle instead.
    const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() : wheel->pixelDelta();
    // Without a function, going back counts as possible.
    const bool canGoBack = !m_canGoBack || m_canGoBack();
    // Vertical events are passed in as well: the detector needs the time of each one to notice a
    // pause.
    const auto verdict =
        m_swipe.wheel(wheel->phase(), delta, Clock::current().now().toMSecsSinceEpoch(), canGoBack);
    if (verdict == QBSwipeGesture::Verdict::GoBack)
        NotificationCenter::defaultCenter().post(TimelineNotifications::PopNavigation, page);
    return verdict != QBSwipeGesture::Verdict::Ignore;
}

bool QBTimelineKeyRouter::routeKey(KRServiceWebView* page, int key)
{
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    // The controller is tested before the window, so a controller that is itself the window still
    // gets its keys.
    for (QWidget* w = page->parentWidget(); w; w = w->parentWidget()) {
        if (auto* controller = qobject_cast<QBSimpleTimelineController*>(w)) {
            if (key == Qt::Key_Up)
                controller->moveUp();
            else if (key == Qt::Key_Down)
                controller->moveDown();
            else
                controller->keyDown(key);
            return true;
        }
        if (w == m_window) {
            // The key is consumed even when no function takes it.
            if (m_windowKeys)
                m_windowKeys(key);
            return true;
        }
    }
    return false;
}
