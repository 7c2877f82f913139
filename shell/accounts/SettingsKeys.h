/*
 * Holds the exact strings under which settings and keychain items are stored, shared so that
 * readers and writers agree on them. The text matters more than the constant's name: changing it
 * makes values already stored unreachable. The migration in KRSettings repeats many of the
 * per-account names as its own literals, so a changed text there and here must stay in step.
 */
#pragma once

#include <QString>

// Names of the stored settings. Global keys are stored under their own names;
// per-account keys under "<username>_<name>" through KRSettings.
namespace SettingsKeys {

// Global
inline const QString AccountUsernames = QStringLiteral("AccountUsernames");
// Kept apart from the list of accounts: it counts only while it names a listed one. Removing an
// account clears it, and migration sets it.
inline const QString CurrentUsername = QStringLiteral("CurrentUsername");
// A list of paths. When the last one goes, the key is removed rather than left with an empty list.
inline const QString TemporaryFolders = QStringLiteral("TemporaryFolders");
inline const QString TextSize = QStringLiteral("TextSize");
inline const QString ShowMenuIcons = QStringLiteral("ShowMenuIcons");
inline const QString SaveNotesToFolder = QStringLiteral("SaveNotesToFolder");
inline const QString SaveKeyToCloud = QStringLiteral("SaveKeyToCloud");
inline const QString SaveBackupsToFolder = QStringLiteral("SaveBackupsToFolder");
inline const QString BackupsToKeep = QStringLiteral("BackupsToKeep");
inline const QString LastBackupDate = QStringLiteral("LastBackupDate");
inline const QString BackupInProgress = QStringLiteral("BackupInProgress");
inline const QString BackupProgressStarting = QStringLiteral("BackupProgressStarting");
inline const QString BackupStatusText = QStringLiteral("BackupStatusText");
inline const QString UseLocalAIModels = QStringLiteral("UseLocalAIModels");
// Where the on-device model's files are downloaded from (unset: nowhere).
inline const QString ModelStoreBaseURL = QStringLiteral("ModelStoreBaseURL");
inline const QString FeaturedEmoji = QStringLiteral("FeaturedEmoji");
inline const QString PostsSegmentStateByHostname = QStringLiteral("PostsSegmentStateByHostname");
inline const QString IsShowingCategories = QStringLiteral("IsShowingCategories");
inline const QString IsShowingCrosspostServices = QStringLiteral("IsShowingCrosspostServices");
inline const QString CurrentNotebookID = QStringLiteral("CurrentNotebookID");
// The stored text differs from the constant's name here, so a search of the settings must use the
// longer form.
inline const QString AutoCompleteCache = QStringLiteral("KRAutoCompleteCache");
inline const QString StatsInstallID = QStringLiteral("StatsInstallID");

// Per account (also global in the single-account layout that migration reads)
inline const QString AccountUsername = QStringLiteral("AccountUsername");
// For "ann", migration moves the global "AccountFullName" to "ann_AccountFullName" and deletes the
// global one.
inline const QString AccountFullName = QStringLiteral("AccountFullName");
inline const QString AccountDefaultSite = QStringLiteral("AccountDefaultSite");
inline const QString AccountEmail = QStringLiteral("AccountEmail");
inline const QString AccountGravatarURL = QStringLiteral("AccountGravatarURL");
inline const QString HasBrindleBlog = QStringLiteral("HasBrindleBlog");
// Overrides HasBrindleBlog: with both on, KRSettings::isUsingQuillby() is false.
inline const QString ExternalBlogIsPreferred = QStringLiteral("ExternalBlogIsPreferred");
inline const QString ExternalMicropubState = QStringLiteral("ExternalMicropubState");
inline const QString ExternalMicropubTokenEndpoint = QStringLiteral("ExternalMicropubTokenEndpoint");
// KRSettings::hasMicropubBlog() tests only that text is stored here, so clearing the blog means
// removing the key, not storing an empty text.
inline const QString ExternalMicropubMe = QStringLiteral("ExternalMicropubMe");
inline const QString ExternalBlogUsername = QStringLiteral("ExternalBlogUsername");
inline const QString ExternalBlogEndpoint = QStringLiteral("ExternalBlogEndpoint");
inline const QString ExternalBlogID = QStringLiteral("ExternalBlogID");
inline const QString ExternalBlogApp = QStringLiteral("ExternalBlogApp");
inline const QString ExternalBlogURL = QStringLiteral("ExternalBlogURL");
inline const QString ExternalMediaURL = QStringLiteral("ExternalMediaURL");
// Goes out as "mp-destination" through KRSettings::networkingArgsForDestination().
inline const QString CurrentDestinationUID = QStringLiteral("CurrentDestinationUID");
inline const QString CurrentDestinationName = QStringLiteral("CurrentDestinationName");
// The account's cached destination blogs, stored directly under "<username>_Destinations".
inline const QString Destinations = QStringLiteral("Destinations");
inline const QString ExternalBlogFormat = QStringLiteral("ExternalBlogFormat");
inline const QString ExternalBlogCategory = QStringLiteral("ExternalBlogCategory");
inline const QString DayOneJournalName = QStringLiteral("DayOneJournalName");
// This name and the two after it are not in the migration list, so a value under the bare global
// name is neither moved nor removed.
inline const QString IsPremium = QStringLiteral("IsPremium");
inline const QString IsUsingAI = QStringLiteral("IsUsingAI");
inline const QString IsShowingBookmarkSummaries = QStringLiteral("IsShowingBookmarkSummaries");

} // namespace SettingsKeys

// Keychain services.
namespace KeychainServices {
inline const QString Service = QStringLiteral("Quillby");
// Used with an empty account name, so all signed-in accounts share one notes key. The space
// belongs to the service name and must match for the item to be found.
inline const QString Notes = QStringLiteral("Quillby Notes");
inline const QString ExternalBlog = QStringLiteral("ExternalBlog");
inline const QString ExternalMicropub = QStringLiteral("ExternalMicropub");
} // namespace KeychainServices
