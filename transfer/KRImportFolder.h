#pragma once

#include <memory>

#include <QString>

// The folder an archive is extracted into: a fresh "Quillby-<UUID>" folder in
// the temporary folder, made at once. It is deleted when the last holder lets
// go of it (the window and any work still reading from it), and only as that
// exact folder, never through a link.
class KRImportFolder
{
public:
    static std::shared_ptr<KRImportFolder> make();
    ~KRImportFolder();
    KRImportFolder(const KRImportFolder&) = delete;
    KRImportFolder& operator=(const KRImportFolder&) = delete;

    QString path() const { return m_path; }
    bool isValid() const { return m_made; }

private:
    KRImportFolder() = default;

    QString m_path;
    bool m_made = false;
};
