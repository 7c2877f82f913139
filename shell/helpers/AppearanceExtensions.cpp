/*
 * Judges darkness by comparing the lightness of two palette colours, so a palette with equal
 * values counts as light.
 */
#include "shell/helpers/AppearanceExtensions.h"

#include <QGuiApplication>

bool kr_isDarkMode()
{
    return kr_isDarkMode(QGuiApplication::palette());
}

bool kr_isDarkMode(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

bool qb_isLiquidGlass()
{
    return false;
}
