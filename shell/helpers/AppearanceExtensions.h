#pragma once

#include <QPalette>

// Whether the interface is dark: the palette's window is darker than its text.
bool kr_isDarkMode();
bool kr_isDarkMode(const QPalette& palette);
// The translucent look of the newest macOS releases; never on this desktop.
bool qb_isLiquidGlass();
