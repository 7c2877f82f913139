#pragma once

#include <QAction>
#include <QMenu>
#include <QStringList>

// The titles of a menu's items in order, "-" for a separator.
inline QStringList menuTitles(const QMenu* menu)
{
    QStringList titles;
    for (const QAction* item : menu->actions())
        titles << (item->isSeparator() ? QStringLiteral("-") : item->text());
    return titles;
}
