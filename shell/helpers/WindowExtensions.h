#pragma once

class QWidget;

// Gives a window without a menu bar of its own the Close key (Ctrl+W): the
// program's menus, which carry it elsewhere, are not in such a window.
void kr_addCloseShortcut(QWidget* window);
