#pragma once

#include <QString>

#include "shell/helpers/ShellNotifications.h"

// Names and payload keys of the notifications of the main window and its pages,
// besides those of the application's frame (ShellNotifications).
namespace TimelineNotifications {

using namespace ShellNotifications;

inline const QString TimelineDidStartLoading = QStringLiteral("TimelineDidStartLoading");
inline const QString TimelineDidStopLoading = QStringLiteral("TimelineDidStopLoading");
inline const QString ShowConversation = QStringLiteral("KRShowConversationNotification");
inline const QString ShowUserProfile = QStringLiteral("KRShowUserProfileNotification");
inline const QString ShowUserFollowing = QStringLiteral("KRShowUserFollowingNotification");
inline const QString PopNavigation = QStringLiteral("KRPopNavigationNotification");
inline const QString TagsDidUpdate = QStringLiteral("QBTagsDidUpdateNotification");
inline const QString RefreshBookmarks = QStringLiteral("QBRefreshBookmarksNotification");

// Payload keys.
inline const QString KeyRow = QStringLiteral("row");
inline const QString KeyPostID = QStringLiteral("post_id");
inline const QString KeyID = QStringLiteral("id");
inline const QString KeyTags = QStringLiteral("tags");

} // namespace TimelineNotifications
