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
inline const QString OpenQuillbyURL = QStringLiteral("KROpenQuillbyURL");
inline const QString OpenPhotoURL = QStringLiteral("KROpenPhotoURL");
inline const QString OpenVideoURL = QStringLiteral("KROpenVideoURL");

// Payload keys
inline const QString KeyURL = QStringLiteral("url");
inline const QString KeyAlt = QStringLiteral("alt");
inline const QString KeyAllowCopy = QStringLiteral("allow_copy");
inline const QString KeyUsername = QStringLiteral("username");

} // namespace ShellNotifications
