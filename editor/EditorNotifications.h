#pragma once

#include <QString>

// Notifications the editor and its window post; the object is the sender.
namespace EditorNotifications {

// A send, save or schedule started or ended (object: the editor).
inline const QString PostStartProgress = QStringLiteral("KRPostStartProgress");
inline const QString PostStopProgress = QStringLiteral("KRPostStopProgress");
// A draft was saved by hand (object: the editor).
inline const QString DraftDidUpdate = QStringLiteral("QBDraftDidUpdate");
// The front editor's content, twice a second (object: its window controller).
inline const QString EditorWindowTextDidChange = QStringLiteral("EditorWindowTextDidChange");

inline const QString KeyTitle = QStringLiteral("title");
inline const QString KeyMarkdown = QStringLiteral("markdown");
inline const QString KeyPhotos = QStringLiteral("photos");

} // namespace EditorNotifications
