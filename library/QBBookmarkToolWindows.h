#pragma once

#include "shell/seams/KRToolWindow.h"

// The windows of bookmarks that the application opens: the tag editor of one
// bookmark ("EditTags", only for an id of digits) and the All Tags window.
namespace QBBookmarkToolWindows {

// Makes those two, and hands every other kind to `fallback`.
KRToolWindow::Factory factory(KRToolWindow::Factory fallback);

} // namespace QBBookmarkToolWindows
