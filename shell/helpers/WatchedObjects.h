#pragma once

#include <QObject>
#include <QWidget>

// What an application-wide event filter is handed. Every object of the program
// passes through such a filter, the web engine's own among them; those classes
// are built without type information, which the undefined-behaviour
// sanitizer's type check takes for an object of the wrong type. The one look at
// an object not yet known is made here, with that check left out.
namespace WatchedObjects {

// The object as a widget, or none when it is something else.
#if defined(__GNUC__)
__attribute__((no_sanitize("vptr")))
#endif
inline QWidget* widget(QObject* watched)
{
    return watched && watched->isWidgetType() ? static_cast<QWidget*>(watched) : nullptr;
}

} // namespace WatchedObjects
