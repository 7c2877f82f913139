#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

// The program's named colours, each with a light and a dark form. An unknown
// name gives an invalid colour.
QColor qb_namedColor(const QString& name, bool dark);
// The form that suits `palette` (light or dark).
QColor qb_namedColor(const QString& name, const QPalette& palette);
