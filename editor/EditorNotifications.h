#pragma once

#include <QString>

// Notifications the editor and its window post; the object is the sender.
namespace EditorNotifications {

// A send, save or schedule started or ended (object: the editor).
inline const QString PostStartProgress = QStringLiteral("KRPostStartProgress");
inline const QString PostStopProgress = QStringLiteral("KRPostStopProgress");
// A draft was saved by hand (object: the editor).
inline const QString DraftDidUpdate = QStringLiteral("QBDraftDidUpdate");
// An autosave created a draft on the service, or updated it ({"post_id"}) (object: the editor).
inline const QString AutosavedDraftDidCreate = QStringLiteral("QBAutosavedDraftDidCreate");
inline const QString AutosavedDraftDidUpdate = QStringLiteral("QBAutosavedDraftDidUpdate");
inline const QString KeyPostID = QStringLiteral("post_id");
// The front editor's content, twice a second (object: its window controller).
inline const QString EditorWindowTextDidChange = QStringLiteral("EditorWindowTextDidChange");

// A checkbox of a categories or cross-posting pane changed (object: its item).
inline const QString PostingCheckboxChanged = QStringLiteral("QBPostingCheckboxChangedNotification");
// A category was given a new name ({"old_name", "new_name", "destination"}).
inline const QString CategoryWasRenamed = QStringLiteral("QBCategoryWasRenamedNotification");
inline const QString KeyOldName = QStringLiteral("old_name");
inline const QString KeyNewName = QStringLiteral("new_name");
inline const QString KeyDestination = QStringLiteral("destination");

// The text view asks its editor to attach files ({"paths"}, and for pasted
// pictures the registered temporary folders that hold them, {"temporary_folders"}).
inline const QString AttachFiles = QStringLiteral("KRAttachFilesNotification");
inline const QString KeyPaths = QStringLiteral("paths");
inline const QString KeyTemporaryFolders = QStringLiteral("temporary_folders");
// The description sheet asks its editor to remove its attachment ({"index_path"}).
inline const QString RemoveAttachedPhoto = QStringLiteral("KRRemoveAttachedPhoto");
inline const QString KeyIndexPath = QStringLiteral("index_path");
// The "@"-name being typed and the matching user names
// ({"KRFoundUserAutoCompleteInfokey": {"string", "array"}}), "" when none is typed.
inline const QString FoundUserAutoComplete = QStringLiteral("KRFoundUserAutoCompleteNotification");
inline const QString KeyFoundUserAutoComplete = QStringLiteral("KRFoundUserAutoCompleteInfokey");
// A name was accepted: the list of names empties until the next offer.
inline const QString ResetUserAutoComplete = QStringLiteral("QBResetUserAutoCompleteNotification");

inline const QString KeyTitle = QStringLiteral("title");
inline const QString KeyMarkdown = QStringLiteral("markdown");
inline const QString KeyPhotos = QStringLiteral("photos");

} // namespace EditorNotifications
