#pragma once

#include <QString>

// Names of the notifications of the uploads library and the keys of their payloads.
namespace UploadsNotifications {

// {"paths"}: files to upload into the library, from the grid or its paste.
inline const QString UploadFiles = QStringLiteral("KRUploadFilesNotification");
// {"cell"}: the grid item whose context menu is about to open.
inline const QString SelectPhotoCell = QStringLiteral("SelectPhotoCellNotification");
inline const QString DeleteSelectedPhoto = QStringLiteral("QBDeleteSelectedPhotoNotification");
// {"url"}: a file to take out of the collection the grid shows.
inline const QString RemoveFromCollection = QStringLiteral("QBRemoveFromCollectionNotification");
// {"url", "text", "ai", optional "background_update"}: a description for the info window.
inline const QString UpdateInfo = QStringLiteral("QBUpdateInfoNotification");
// The info window changed a description.
inline const QString UploadDidUpdate = QStringLiteral("QBUploadDidUpdate");
// {"collection"}: the collection the grid is to show.
inline const QString ShowCollection = QStringLiteral("QBShowCollectionNotification");
inline const QString UpdateCollections = QStringLiteral("QBUpdateCollectionsNotification");

inline const QString KeyPaths = QStringLiteral("paths");
inline const QString KeyCell = QStringLiteral("cell");
inline const QString KeyCollection = QStringLiteral("collection");
inline const QString KeyBackgroundUpdate = QStringLiteral("background_update");

} // namespace UploadsNotifications
