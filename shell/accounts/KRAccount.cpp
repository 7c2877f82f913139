/*
 * Turns a verification answer into a small map of checked fields, and derives from a username
 * where its avatar lives on disk and on the server. The username check is the gate for the disk
 * side: cachedProfileFile() gives an empty path when it fails, and loading and saving both stop on
 * that empty path. The server address relies on percent-encoding instead, so it is also built for
 * names the check refuses.
 */
#include "shell/accounts/KRAccount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include "platform/AppFolders.h"
#include "platform/VariantKinds.h"
#include "shell/helpers/ServiceURLs.h"

// An answer is taken whole or not at all: one known field of the wrong kind rejects everything,
// while an absent or JSON null field is just left out. A username "ann" with a null email and a
// text full_name gives a map of username and full_name.
std::optional<QVariantMap> KRAccount::accountInfoFromVerificationResponse(const QVariant& response)
{
    if (response.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap answer = response.toMap();

    const QVariant username = answer.value(QStringLiteral("username"));
    if (username.typeId() != QMetaType::QString || username.toString().trimmed().isEmpty())
        return std::nullopt;

    if (answer.contains(QStringLiteral("error")) && !VariantKinds::isJsonNull(answer.value(QStringLiteral("error"))))
        return std::nullopt;

    QVariantMap info;
    // Stored as received: the trimming above serves only the blank test, so " ann" keeps its space
    // here and would later fail isSafeUsername().
    info.insert(QStringLiteral("username"), username.toString());

    static const char* const textFields[] = {"full_name", "email", "gravatar_url", "default_site"};
    for (const char* name : textFields) {
        const QString key = QString::fromLatin1(name);
        const auto it = answer.constFind(key);
        if (it == answer.constEnd() || VariantKinds::isJsonNull(*it))
            continue;
        if (it->typeId() != QMetaType::QString)
            return std::nullopt;
        info.insert(key, *it);
    }
    static const char* const numberFields[] = {"has_site", "is_premium", "is_using_ai"};
    for (const char* name : numberFields) {
        const QString key = QString::fromLatin1(name);
        const auto it = answer.constFind(key);
        if (it == answer.constEnd() || VariantKinds::isJsonNull(*it))
            continue;
        if (!VariantKinds::isNumber(*it))
            return std::nullopt;
        info.insert(key, *it);
    }
    return info;
}

bool KRAccount::isSafeUsername(const QString& username)
{
    if (username.isEmpty() || username == QLatin1String(".") || username == QLatin1String(".."))
        return false;
    // Compares with ASCII ranges, so accented letters and surrogate halves are refused. No slash
    // can pass, which keeps an accepted name a single path component.
    for (const QChar c : username) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
                        || u == '-' || u == '.';
        if (!ok)
            return false;
    }
    return true;
}

QString KRAccount::notesFolder()
{
    return AppFolders::appSubfolder(QStringLiteral("Notes"));
}

QString KRAccount::backupsFolder()
{
    return AppFolders::appSubfolder(QStringLiteral("Backups"));
}

QString KRAccount::logsFolder()
{
    return AppFolders::appSubfolder(QStringLiteral("Logs"));
}

QString KRAccount::cachedProfileFolder()
{
    return AppFolders::appSubfolder(QStringLiteral("Profile Images"));
}

QString KRAccount::cachedProfileFile() const
{
    if (!isSafeUsername(m_username))
        return QString();
    return cachedProfileFolder() + QLatin1Char('/') + m_username + QStringLiteral(".tif");
}

QImage KRAccount::cachedProfileImage() const
{
    const QString path = cachedProfileFile();
    if (path.isEmpty())
        return QImage();
    return QImage(path);
}

void KRAccount::saveProfileImage(const QImage& image) const
{
    const QString path = cachedProfileFile();
    if (path.isEmpty() || image.isNull())
        return;
    // Whole or not at all: the picture may be read while it is written.
    QSaveFile file(path);
    // Without commit() QSaveFile discards what was written, so a failed encoding leaves the
    // earlier picture in place.
    if (file.open(QIODevice::WriteOnly) && image.save(&file, "TIFF"))
        file.commit();
}

QString KRAccount::profileImageURL() const
{
    if (m_username.isEmpty())
        return QString();
    // The name is encoded as one path segment: "a b" becomes "a%20b", and a slash becomes "%2F".
    return ServiceBaseURL() + QLatin1Char('/') + QString::fromUtf8(QUrl::toPercentEncoding(m_username))
           + QStringLiteral("/avatar.jpg");
}

void KRAccount::clearCache()
{
    const QString folder = cachedProfileFolder();
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& entry : entries) {
        // suffix() is the part after the last dot, so "ann.b.tif" matches; the comparison is
        // case-sensitive, so "ann.TIF" stays.
        if (entry.suffix() == QLatin1String("tif") && entry.absoluteFilePath().contains(QLatin1String("Quillby")))
            QFile::remove(entry.absoluteFilePath());
    }
}
