#pragma once

class QWidget;

// What a window shows between the moment it appears and its first frame. On
// X11 a window starts with no background of its own: until it has drawn, it
// shows whatever lay beneath it, black on many screens. A window drawn through
// the graphics card can take a few hundred milliseconds over its first frame
// (a software renderer sets itself up then), long enough to be seen as a black
// flash. Filling it with the window's own colour makes it appear as an empty
// window instead. Nothing happens elsewhere than on X11.
namespace NativeWindowBackground {

// Gives `window`'s native window (made here when it has none yet) the colour
// of its palette's window role. Call before the window is first shown.
void fillWithWindowColor(QWidget* window);

} // namespace NativeWindowBackground
