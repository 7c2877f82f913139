#pragma once

#include <QString>

// Names and payload keys of the notifications that the main window and its
// pages post or observe.
namespace TimelineNotifications {

// Posted by the main window.
inline const QString InitialHybridLoadDidComplete = QStringLiteral("InitialHybridLoadDidComplete");
inline const QString TimelineDidStartLoading = QStringLiteral("TimelineDidStartLoading");
inline const QString TimelineDidStopLoading = QStringLiteral("TimelineDidStopLoading");
inline const QString OpenQuillbyURL = QStringLiteral("KROpenQuillbyURL");
inline const QString OpenPhotoURL = QStringLiteral("KROpenPhotoURL");
inline const QString ShowConversation = QStringLiteral("KRShowConversationNotification");
inline const QString ShowUserProfile = QStringLiteral("KRShowUserProfileNotification");

// Observed by the main window.
inline const QString RefreshTimeline = QStringLiteral("KRRefreshTimeline");
inline const QString SwitchAccount = QStringLiteral("KRSwitchAccount");
inline const QString RefreshAccounts = QStringLiteral("KRRefreshAccounts");
inline const QString DarkModeAppearanceDidChange = QStringLiteral("DarkModeAppearanceDidChange");

// Payload keys.
inline const QString RowKey = QStringLiteral("row");
inline const QString UrlKey = QStringLiteral("url");
inline const QString PostIDKey = QStringLiteral("post_id");
inline const QString UsernameKey = QStringLiteral("username");

} // namespace TimelineNotifications
