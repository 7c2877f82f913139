#include "transfer/KRImportFolder.h"

#include <QDir>

#include "platform/AppFolders.h"
#include "platform/Dispatch.h"
#include "platform/Uuid.h"
#include "shell/accounts/KRSettings.h"
#include "transfer/KRExportController.h"

std::shared_ptr<KRImportFolder> KRImportFolder::make()
{
    std::shared_ptr<KRImportFolder> folder(new KRImportFolder);
    folder->m_path = QDir(AppFolders::temporaryFolder()).filePath(QStringLiteral("Quillby-") + Uuid::newString());
    // Registered first, so that a quit at any moment still removes it.
    KRSettings::addTemporaryFolder(folder->m_path);
    folder->m_made = QDir().mkdir(folder->m_path);
    if (folder->m_made)
        QFile::setPermissions(folder->m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

KRImportFolder::~KRImportFolder()
{
    const QString path = m_path;
    if (path.isEmpty())
        return;
    // Deleting a large archive takes a while: never on the main thread.
    Dispatch::background([path] {
        if (KRExportController::removeTemporaryFolder(path) || !QFileInfo::exists(path))
            Dispatch::main([path] { KRSettings::removeTemporaryFolder(path); });
    });
}
