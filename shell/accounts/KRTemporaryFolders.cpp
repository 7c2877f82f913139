/*
 * Goes once through the stored list of temporary folders, tries to delete those that KRSettings
 * allows, and stores just the failures again. Entries that are refused or no longer exist leave
 * the list without a deletion.
 */
#include "shell/accounts/KRTemporaryFolders.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

#include "platform/FolderTree.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"

Q_LOGGING_CATEGORY(lcTemporaryFolders, "quillby.settings.temporary")

namespace KRTemporaryFolders {

void cleanup(const std::function<bool(const QString& path)>& remove)
{
    UserDefaults& defaults = UserDefaults::standard();
    QStringList kept;
    for (const QVariant& value : defaults.arrayForKey(SettingsKeys::TemporaryFolders)) {
        const QString path = value.toString();
        if (!KRSettings::isDeletableTemporaryFolder(path)) {
            if (!path.isEmpty() && QFileInfo::exists(path))
                qCInfo(lcTemporaryFolders) << "Not deleting temporary item outside the temporary folder:" << path;
            continue;
        }
        QString error;
        // By descriptors: a tree deeper than the path limit goes too.
        const bool removed = remove ? remove(path) : FolderTree::remove(path, &error);
        if (!removed) {
            qCWarning(lcTemporaryFolders) << "Could not delete the temporary folder" << path << error;
            // A path listed twice that fails twice is kept once. If its first removal succeeds,
            // the second entry no longer exists and is skipped above.
            if (!kept.contains(path))
                kept << path;
        }
    }
    // The list changes only after the loop, so a run cut short keeps its entries; folders already
    // deleted then drop out next time.
    if (kept.isEmpty()) {
        defaults.removeObjectForKey(SettingsKeys::TemporaryFolders);
        return;
    }
    QVariantList list;
    for (const QString& path : kept)
        list << path;
    defaults.setObject(list, SettingsKeys::TemporaryFolders);
}

} // namespace KRTemporaryFolders
