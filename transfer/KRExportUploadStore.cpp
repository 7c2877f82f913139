/*
 * Gives uploads their places in an export folder and remembers which address was fetched into
 * which file. reservePath picks a path and holds it in m_reserved; after the fetch, finish records
 * the copy in m_stored or frees the path again. Both maps rely on the key from keyForURL to tell
 * whether two addresses are the same.
 */
#include "transfer/KRExportUploadStore.h"

#include <QRegularExpression>

#include "transfer/KRExportFormat.h"

QString KRExportUploadStore::keyForURL(const QUrl& url)
{
    // Scheme, port and query are left out, so the http and https forms of an address share one
    // copy.
    return url.host().toLower() + url.path(QUrl::FullyDecoded);
}

QString KRExportUploadStore::reservePath(const KRUpload& upload, const QTimeZone& zone)
{
    const QUrl url(upload.url());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    const QString key = keyForURL(url);
    // The same address again is the same file.
    if (const auto stored = m_stored.constFind(key); stored != m_stored.constEnd())
        return *stored;

    // Components split as the service encoded them, then decoded: a "%2F" stays inside its component.
    QStringList components;
    for (const QString& part : url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts))
        components << QUrl::fromPercentEncoding(part.toUtf8());
    if (components.isEmpty())
        return {};
    // A component decoded to "a/b.jpg" is still one name here, and is replaced by its hash.
    const QString name = KRExportFormat::safeComponent(components.last());
    static const QRegularExpression year(QStringLiteral("^\\d{4}$"));
    const bool uploadsShape = components.size() == 3 && components.at(0) == QLatin1String("uploads") &&
                              year.match(components.at(1)).hasMatch();
    const QString folder = uploadsShape ? components.at(1) : KRExportFormat::yearFolder(upload.createdAt(), zone);

    QString path = QStringLiteral("uploads/%1/%2").arg(folder, name);
    if (m_reserved.contains(path)) {
        // "photo.jpg" becomes "photo-2.jpg", then "photo-3.jpg"; a dot in first place starts no
        // extension.
        const int dot = int(name.lastIndexOf(QLatin1Char('.')));
        const QString stem = dot > 0 ? name.left(dot) : name;
        const QString extension = dot > 0 ? name.mid(dot) : QString();
        for (int n = 2; m_reserved.contains(path); ++n)
            path = QStringLiteral("uploads/%1/%2-%3%4").arg(folder, stem).arg(n).arg(extension);
    }
    m_reserved.insert(path, key);
    return path;
}

void KRExportUploadStore::finish(const QString& url, const QString& path, bool succeeded)
{
    const QUrl address(url);
    const QString key = keyForURL(address);
    if (succeeded) {
        m_stored.insert(key, path);
        const QString urlPath = address.path(QUrl::FullyDecoded);
        if (!urlPath.isEmpty())
            m_downloadedURLPaths.insert(urlPath);
        return;
    }
    // A stored address keeps its path when a later fetch fails, since the path still names the
    // earlier copy. A path held by another address is not freed either.
    if (!m_stored.contains(key) && m_reserved.value(path) == key)
        m_reserved.remove(path);
}

QString KRExportUploadStore::storedPath(const QUrl& url) const
{
    return m_stored.value(keyForURL(url));
}
