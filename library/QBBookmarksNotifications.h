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

} // namespace QBBookmarksNotifications
