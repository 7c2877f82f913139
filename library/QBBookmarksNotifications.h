#pragma once

#include <QString>

#include "timeline/TimelineNotifications.h"

// Names and payload keys of the notifications of bookmarks and their tags,
// besides those of the main window (TimelineNotifications).
namespace QBBookmarksNotifications {

using namespace TimelineNotifications;

// Posted by the All Tags window: show the bookmarks of the tag "name".
inline const QString SelectTag = QStringLiteral("QBSelectTagNotification");
inline const QString KeyName = QStringLiteral("name");

// Posted by the New Bookmark window once the service has the new bookmark: the
// shown bookmarks page and its recent tags load again to show it.
inline const QString BookmarkWasAdded = QStringLiteral("QBBookmarkWasAddedNotification");

} // namespace QBBookmarksNotifications
