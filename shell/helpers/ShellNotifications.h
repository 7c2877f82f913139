#pragma once

#include <QString>

// Names of the notifications that the application's frame posts or answers,
// and the keys of their payloads.
namespace ShellNotifications {

inline const QString InitialHybridLoadDidComplete = QStringLiteral("InitialHybridLoadDidComplete");
inline const QString DarkModeAppearanceDidChange = QStringLiteral("DarkModeAppearanceDidChange");
inline const QString RefreshAccounts = QStringLiteral("KRRefreshAccounts");
inline const QString SignOut = QStringLiteral("KRSignOut");
inline const QString SwitchAccount = QStringLiteral("KRSwitchAccount");
inline const QString RemoveAccount = QStringLiteral("KRRemoveAccount");
// The current account's destination blog changed; no payload.
inline const QString UpdatedBlog = QStringLiteral("KRUpdatedBlog");
inline const QString OpenQuillbyURL = QStringLiteral("KROpenQuillbyURL");
inline const QString OpenPhotoURL = QStringLiteral("KROpenPhotoURL");
inline const QString OpenVideoURL = QStringLiteral("KROpenVideoURL");
inline const QString OpenPosting = QStringLiteral("KROpenPosting");
// An editor made elsewhere ({"controller": the editor}) is shown in a window of its own.
inline const QString ShowPostController = QStringLiteral("KRShowPostController");
inline const QString PostWindowDidClose = QStringLiteral("KRPostWindowDidClose");
inline const QString PhotoWindowDidClose = QStringLiteral("QBPhotoWindowDidClose");
inline const QString NewPostWithPhoto = QStringLiteral("QBNewPostWithPhotoNotification");
inline const QString ShowTags = QStringLiteral("QBShowTagsNotification");
inline const QString ShowLogs = QStringLiteral("QBShowLogsNotification");
inline const QString ShowInfo = QStringLiteral("QBShowInfoNotification");
// Posted by the Preferences after a text-size change: the main window reloads its section.
inline const QString RefreshTimeline = QStringLiteral("KRRefreshTimeline");
// Posted after a post or page was published: the lists of the blog load again.
inline const QString ClosePosting = QStringLiteral("KRClosePosting");
// Posted by the editor after a post was sent: check for new posts and publishing soon.
inline const QString CheckTimeline = QStringLiteral("KRCheckTimeline");
// Posted by the editor after it sent a new or changed reply.
inline const QString ReplyDidUpdate = QStringLiteral("QBReplyDidUpdate");
// The backups announce every change of their state; the Preferences ask them to stop.
inline const QString BackupDidUpdate = QStringLiteral("QBBackupDidUpdate");
inline const QString CancelBackup = QStringLiteral("QBCancelBackup");

// Payload keys
inline const QString KeyURL = QStringLiteral("url");
inline const QString KeyAlt = QStringLiteral("alt");
inline const QString KeyAllowCopy = QStringLiteral("allow_copy");
inline const QString KeyUsername = QStringLiteral("username");
inline const QString KeyPost = QStringLiteral("post");
inline const QString KeyController = QStringLiteral("controller");
inline const QString KeyPoster = QStringLiteral("poster");
inline const QString KeyWidth = QStringLiteral("width");
inline const QString KeyHeight = QStringLiteral("height");
inline const QString KeyText = QStringLiteral("text");
inline const QString KeyAI = QStringLiteral("ai");
inline const QString KeyCurrentBackupProgress = QStringLiteral("CurrentBackupProgress");
inline const QString KeyCurrentBackupStatus = QStringLiteral("CurrentBackupStatus");

} // namespace ShellNotifications
