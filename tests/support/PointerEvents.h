#pragma once

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

// Pointer events sent straight to a widget, for views that react to hovering
// and pressing; offscreen there is no pointer to move.
namespace PointerEvents {

// The pointer enters the widget (at `at`) or leaves it.
inline void hover(QWidget* widget, bool inside, QPointF at = {10, 10})
{
    if (inside) {
        QEnterEvent enter(at, at, widget->mapToGlobal(at));
        QCoreApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }
}

// A press or a release of `button` at `at`.
inline void mouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button = Qt::LeftButton,
                  QPointF at = {5, 5}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, modifiers);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace PointerEvents
