/*
 * Stays disabled for good: when something enables the action, its changed signal disables it
 * again.
 */
#include "timeline/QBUnacceptableToolbarItem.h"

QBUnacceptableToolbarItem::QBUnacceptableToolbarItem(const QString& text, QObject* parent) : QAction(text, parent)
{
    setEnabled(false);
    // Disabling emits the signal once more; the test ends that second round.
    connect(this, &QAction::changed, this, [this] {
        if (isEnabled())
            setEnabled(false);
    });
}
